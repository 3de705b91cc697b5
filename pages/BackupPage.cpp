/*
 * Saves the controller's whole configuration to a file, compares the controller with a saved file,
 * and writes the differing groups the user chooses. Every controller exchange goes through
 * requests_.Ask: the first function runs off the window thread with a stop token, and the second
 * receives its result on the page. The comparison, the loaded file and its path are kept in
 * comparison_, config_ and configPath_. ShowComparison turns them into table rows, row colours and
 * group check boxes. Writing first reads the controller again and re-compares, then asks about
 * exactly the fields that would change, writes, reads once more and shows the result.
 */
#include "pages/BackupPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

#include "core/config/ConfigFile.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/Format.h"
#include "core/screen/PageTable.h"
#include "core/screen/ShownText.h"
#include "pages/SchemeColours.h"

#ifndef ZEPRA_VERSION
// The default version ends up in a saved file's generator text as "zepra 0".
#define ZEPRA_VERSION "0"
#endif

namespace zepra {
namespace {

// Peach on white; in the dark scheme the same hue a little above the dark ground.
QColor DifferingRow(const QPalette& p) {
  // The hue of peach is kept in both schemes. The dark variant uses saturation 110 and a lightness
  // 45 above the base colour, capped at 255, so a base lightness of 30 gives 75.
  const QColor peach(255, 228, 196);
  if (!IsDark(p)) return peach;
  return QColor::fromHsl(peach.hslHue(), 110, std::min(255, p.color(QPalette::Base).lightness() + 45));
}

// A group is called by the tab of the page that shows it, as everywhere on screen.
const char* TabOf(const ConfigGroup& g) {
  // Falls back to the group's own name when no page shows the group.
  const PageInfo* page = PageOfGroup(g.params);
  return page ? page->title : g.name;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* text, QRect where) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  // The object name is built from the id, for example "button1101".
  b->setObjectName(QStringLiteral("button%1").arg(id));
  b->setGeometry(where);
  return b;
}

}  // namespace

BackupPage::BackupPage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  setFixedSize(kPageWidth, kPageHeight);
  auto* save = MakeButton(this, 1101, "Save configuration\u2026", DuRect(14, 8, 100, 16));
  auto* compare = MakeButton(this, 1102, "Compare with file\u2026", DuRect(120, 8, 100, 16));
  write_ = MakeButton(this, 1103, "Write to controller\u2026", DuRect(372, 8, 100, 16));
  // Writing stays disabled until a comparison finds a differing group that has a write command.
  write_->setEnabled(false);

  auto* caption = new QLabel(QStringLiteral("Groups to write:"), this);
  caption->setGeometry(DuRect(14, 29, 68, 12));
  int x = 84;
  // Check box i stands for group i of ConfigGroups. ShowComparison pairs it with cmp.groups[i] and
  // ChosenGroups with all[i], so all three must follow the same group order.
  const auto all = ConfigGroups(ctx_.session.Model());
  groupBoxes_.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const QString tab = QString::fromUtf8(TabOf(all[i]));
    auto* box = new QCheckBox(tab, this);
    box->setObjectName(QStringLiteral("check_%1").arg(all[i].key));
    box->setGeometry(DuRect(x, 27, 64, 14));
    // Boxes start disabled and become usable only through ShowComparison.
    box->setEnabled(false);
    box->setToolTip(all[i].Writable()
                        ? QStringLiteral("Write the %1 group when it differs from the file").arg(tab)
                        : QStringLiteral("The controller has no write for the %1 group: it is only compared").arg(tab));
    groupBoxes_[i] = box;
    x += 64;
  }

  file_ = new QLabel(this);
  file_->setObjectName(QStringLiteral("staticFile"));
  file_->setGeometry(DuRect(14, 43, 458, 12));
  file_->setTextFormat(Qt::PlainText);  // it shows texts from the file

  table_ = new QTableWidget(0, 6, this);
  table_->setObjectName(QStringLiteral("listCompare"));
  table_->setAccessibleName(QStringLiteral("Controller compared with the file"));
  table_->setGeometry(DuRect(14, 56, 458, 184));
  table_->setHorizontalHeaderLabels({QString(), QStringLiteral("Group"), QStringLiteral("Field"),
                                     QStringLiteral("Controller"), QStringLiteral("File"), QStringLiteral("Unit")});
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The field names take what the other columns leave, so the table fits
  // its width with the vertical scroll bar and never scrolls sideways.
  const int widths[6] = {Du(10), Du(58), 0, Du(86), Du(86), Du(40)};
  table_->horizontalHeader()->setMinimumSectionSize(Du(10));
  for (int c = 0; c < 6; ++c)
    if (widths[c]) table_->setColumnWidth(c, widths[c]);
  table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  // Rows are sized to the font with 4 pixels to spare, so they follow the font rather than a fixed
  // height.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("staticSummary"));
  summary_->setGeometry(DuRect(14, 244, 458, 24));
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_->setText(QStringLiteral("Save the controller's configuration to a file, or compare the controller with a saved one."));

  connect(save, &QPushButton::clicked, this, &BackupPage::SaveConfiguration);
  connect(compare, &QPushButton::clicked, this, &BackupPage::CompareWithFile);
  connect(write_, &QPushButton::clicked, this, &BackupPage::WriteToController);
}

// Linear search by key; returns null for a key that names no group.
QCheckBox* BackupPage::GroupBox(const char* key) const {
  const auto all = ConfigGroups(ctx_.session.Model());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (std::string(all[i].key) == key) return groupBoxes_[i];
  return nullptr;
}

QString BackupPage::Summary() const { return summary_->text(); }

void BackupPage::SaveConfiguration() {
  if (Busy()) return;
  const LocalTimeMs t = NowLocal();
  const std::string suggested =
      (ctx_.recordDir / Format("configuration-%04d-%02d-%02d.json", t.year, t.month, t.day)).string();
  const auto path = ctx_.notifier.SaveFile(kConfigFilter, kConfigExtension, suggested);
  if (!path) return;
  ControllerSession& session = ctx_.session;
  // The controller is read off the window thread; path is copied into the callback because the
  // optional is local.
  requests_.Ask<ReadAllResult>([&session](std::stop_token stop) { return session.ReadAll(stop); },
                               [this, path = *path](ReadAllResult read) {
                                 if (!read.infos) {
                                   ctx_.notifier.Warning(read.error + "\nNothing was saved.");
                                   return;
                                 }
                                 const ControllerModel& model = ctx_.session.Model();
                                 // The file records the read INFO, the local save time and the
                                 // program version, and takes its firmware text from the Start
                                 // group's version bytes by way of ConfigurationOf.
                                 const Configuration c = ConfigurationOf(*read.infos, LocalTimeIso(),
                                                                         std::string("zepra ") + ZEPRA_VERSION, model);
                                 if (const std::string e = zepra::SaveConfiguration(path, c, model); !e.empty()) {
                                   ctx_.notifier.Warning("The configuration was not saved.\n" + e);
                                   return;
                                 }
                                 file_->setText(QString::fromStdString(
                                     "Saved the controller's configuration (firmware " + c.firmware + ") to " + path));
                               });
}

void BackupPage::CompareWithFile() {
  if (Busy()) return;
  const auto path = ctx_.notifier.OpenFile(kConfigFilter, kConfigExtension);
  if (path) CompareWith(*path);
}

bool BackupPage::CompareWith(const std::string& path) {
  // Returns whatever requests_.Ask returns; false when a request is already running.
  if (Busy()) return false;
  // The file is read and checked off the window thread as well: however
  // large or odd it is, the window stays responsive and shows it is busy.
  struct Compared {
    ConfigLoad load;
    ReadAllResult read;
    std::optional<ConfigComparison> comparison;
  };
  ControllerSession& session = ctx_.session;
  return requests_.Ask<Compared>(
      [&session, path](std::stop_token stop) {
        // Each step runs only if the one before it succeeded: the file is loaded, then the
        // controller read, then the two compared. An unreadable file therefore never touches the
        // controller.
        Compared c{LoadConfiguration(path, session.Model()), {}, {}};
        if (!c.load.config) return c;
        c.read = session.ReadAll(stop);
        if (c.read.infos) c.comparison = CompareConfiguration(*c.read.infos, *c.load.config, session.Model());
        return c;
      },
      [this, path](Compared c) {
        // A missing config means the file failed. A missing comparison with a loaded file means
        // the controller read failed.
        if (!c.load.config) {
          ctx_.notifier.Warning(c.load.error + "\nNothing was compared or written.");
          return;
        }
        if (!c.comparison) {
          ctx_.notifier.Warning(c.read.error + "\nNothing was compared.");
          return;
        }
        // The kept file and comparison change only when both steps succeeded; a failure leaves the
        // previous comparison on screen.
        config_ = std::move(c.load.config);
        configPath_ = path;
        comparison_ = std::move(c.comparison);
        ShowComparison();
      });
}

void BackupPage::MarkDifferingRows() {
  if (!comparison_) return;
  const QColor ground = DifferingRow(palette());
  // Bounded by both the table and the comparison, so a table with a different row count is never
  // indexed past either.
  for (int r = 0; r < table_->rowCount() && r < int(comparison_->rows.size()); ++r) {
    if (!comparison_->rows[std::size_t(r)].differs) continue;
    for (int c = 0; c < table_->columnCount(); ++c)
      if (QTableWidgetItem* item = table_->item(r, c)) item->setBackground(ground);
  }
}

void BackupPage::changeEvent(QEvent* event) {
  PageWindow::changeEvent(event);
  // Rows are recoloured on a palette change because DifferingRow depends on whether the scheme is
  // dark.
  if (event->type() == QEvent::PaletteChange) MarkDifferingRows();
}

void BackupPage::ShowComparison() {
  const ConfigComparison& cmp = *comparison_;
  // Setting the row count and replacing every item rebuilds the table from scratch, so no stale
  // text or colour survives.
  table_->setRowCount(int(cmp.rows.size()));
  QFont bold = table_->font();
  bold.setBold(true);
  for (int r = 0; r < int(cmp.rows.size()); ++r) {
    const FieldCompare& row = cmp.rows[std::size_t(r)];
    const QString texts[6] = {row.differs ? QStringLiteral("*") : QString(), QString::fromUtf8(TabOf(*row.group)),
                              QString::fromUtf8(row.field->label),   QString::fromStdString(row.controller),
                              QString::fromStdString(row.file),      QString::fromUtf8(row.field->unit)};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (row.differs) item->setFont(bold);
      table_->setItem(r, c, item);
    }
  }
  MarkDifferingRows();
  // The first differing row in sight, so a long table does not hide it.
  for (int r = 0; r < int(cmp.rows.size()); ++r)
    if (cmp.rows[std::size_t(r)].differs) {
      table_->scrollToItem(table_->item(r, 0), QAbstractItemView::PositionAtTop);
      break;
    }

  bool any = false;
  for (std::size_t i = 0; i < cmp.groups.size(); ++i) {
    const GroupPlan& p = cmp.groups[i];
    const bool can = p.differing > 0 && p.group->Writable();
    // A group that stays writable keeps the user's choice; a new one comes chosen.
    if (!groupBoxes_[i]->isEnabled() || !can) groupBoxes_[i]->setChecked(can);
    groupBoxes_[i]->setEnabled(can);
    any = any || can;
  }
  write_->setEnabled(any);

  QString fileText = QStringLiteral("File: ") + QString::fromStdString(configPath_) +
                     QStringLiteral("  (saved ") + QString::fromStdString(ShownText(config_->saved)) +
                     QStringLiteral(", firmware ") + QString::fromStdString(ShownText(config_->firmware)) +
                     QStringLiteral(")");
  file_->setText(fileText);
  QString summary = QString::fromStdString(cmp.Summary());
  // The comparison's warnings follow its summary on the same label, two spaces apart.
  for (const std::string& w : cmp.warnings) summary += QStringLiteral("  ") + QString::fromStdString(w);
  summary_->setText(summary);
}

std::vector<std::string> BackupPage::ChosenGroups() const {
  std::vector<std::string> out;
  const auto all = ConfigGroups(ctx_.session.Model());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (groupBoxes_[i]->isEnabled() && groupBoxes_[i]->isChecked()) out.push_back(all[i].key);
  return out;
}

void BackupPage::WriteToController() {
  if (!comparison_ || !config_ || Busy()) return;
  std::vector<std::string> chosen = ChosenGroups();
  if (chosen.empty()) {
    ctx_.notifier.Message("Choose at least one group to write.");
    return;
  }
  // The controller may have changed since the comparison: compare again and
  // ask about what would be written now.
  ControllerSession& session = ctx_.session;
  // Re-reads before asking, so the question describes the controller as it is now and not as it
  // was at the last comparison.
  requests_.Ask<ReadAllResult>([&session](std::stop_token stop) { return session.ReadAll(stop); },
                               [this, chosen = std::move(chosen)](ReadAllResult read) mutable {
                                 if (!read.infos) {
                                   ctx_.notifier.Warning(read.error + "\nNothing was written.");
                                   return;
                                 }
                                 // AskWrite lists its changes from this fresh comparison.
                                 comparison_ = CompareConfiguration(*read.infos, *config_, ctx_.session.Model());
                                 AskWrite(std::move(chosen));
                               });
}

void BackupPage::AskWrite(std::vector<std::string> chosen) {
  std::string changes;
  for (const FieldCompare& r : comparison_->rows) {
    // Only differing fields of the chosen groups are listed; chosen groups that now match add
    // nothing.
    if (!r.differs || std::find(chosen.begin(), chosen.end(), r.group->key) == chosen.end()) continue;
    changes += std::string(TabOf(*r.group)) + " " + r.field->label + ": " + r.controller + " -> " + r.file + "\n";
  }
  // The table is refreshed before the question, so it shows the same differences the user is asked
  // about.
  ShowComparison();
  if (changes.empty()) {
    ctx_.notifier.Message("The chosen groups already hold the file's values. Nothing was written.");
    return;
  }
  // The question defaults to No, so dismissing it writes nothing.
  if (!ctx_.notifier.Question("Write these changes to the controller?\n\n" + changes, kAppCaption,
                               Notifier::Answer::No)) return;

  struct Written {
    RestoreOutcome outcome;
    ReadAllResult after;
  };
  ControllerSession& session = ctx_.session;
  requests_.Ask<Written>(
      [&session, cmp = *comparison_, chosen = std::move(chosen)](std::stop_token stop) {
        Written w{session.Apply(cmp, chosen, stop), {}};
        // The controller is read back even after a failed write, so the table shows what it really
        // holds; if that read fails, the table keeps the comparison made before writing.
        w.after = session.ReadAll(stop);
        return w;
      },
      [this](Written w) {
        // What the controller holds now, then the write's own result.
        if (w.after.infos) comparison_ = CompareConfiguration(*w.after.infos, *config_, ctx_.session.Model());
        ShowComparison();
        if (w.outcome.ok)
          ctx_.notifier.Message(w.outcome.Text());
        else
          ctx_.notifier.Warning(w.outcome.Text());
      });
}

}  // namespace zepra
