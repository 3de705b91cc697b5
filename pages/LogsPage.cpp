/*
 * Builds the Logs page: a list of the sessions held by the log store on top, and below it a trend
 * view that shows one opened session. Refresh reads the sessions again, opening the store on first
 * use and showing any error in the red problem label. Fill then rebuilds the rows from sessions_,
 * and the selection is put back by session id. opened_ holds the id the view shows; it is cleared
 * when that session is no longer listed. Opening, deleting, note editing and both exports act on
 * the selected row through SelectedInfo. While the page is shown, a half-second timer refreshes
 * the list whenever a log starts or ends.
 */
#include "pages/LogsPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/config/ConfigFile.h"
#include "core/trend/TrendPlot.h"
#include "pages/LogButton.h"
#include "pages/TrendView.h"

namespace zepra {
namespace {

// Keeps the first 19 characters of IsoLocalTime's text and turns each 'T' into a space, so the
// date and the time read as one line in the list and in the title.
QString LocalDate(std::chrono::system_clock::time_point t) {
  return QString::fromStdString(IsoLocalTime(t).substr(0, 19)).replace('T', ' ');
}

// A file name's part from a time: no colons, so every file system takes it.
std::string FileTime(std::chrono::system_clock::time_point t) {
  // Cut the same way as LocalDate, so a file name and the list's Date column name the same second.
  std::string s = IsoLocalTime(t).substr(0, 19);
  for (char& c : s)
    if (c == ':') c = '-';
  return s;
}

}  // namespace

// Converts the duration to seconds as a double and hands it to the overload that takes seconds;
// for example, 90 seconds passes on as 90.0.
QString LogDurationText(std::chrono::system_clock::duration d) {
  return QString::fromStdString(LogDurationText(std::chrono::duration<double>(d).count()));
}

LogsPage::LogsPage(AppContext& ctx, QWidget* parent)
    : PageWindow(ctx, parent),
      problem_(new QLabel(this)),
      list_(new QTreeWidget(this)),
      open_(new QPushButton("&Open", this)),
      note_(new QPushButton("Edit &note", this)),
      delete_(new QPushButton("&Delete...", this)),
      exportCsv_(new QPushButton("Export &CSV...", this)),
      exportConfig_(new QPushButton("Export con&figuration...", this)),
      refresh_(new QPushButton("&Refresh", this)),
      title_(new QLabel(this)),
      view_(new TrendView(ctx, TrendView::LogMode{}, this)),
      split_(new QSplitter(Qt::Vertical, this)) {
  setObjectName("logsPage");
  problem_->setObjectName("logsProblem");
  problem_->setAccessibleName("Log database problem");
  problem_->setWordWrap(true);
  problem_->setStyleSheet("color: #b00000");
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden until OpenStore or Refresh puts an exception's text into it.
  problem_->hide();

  list_->setObjectName("logsList");
  list_->setAccessibleName("Log sessions");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Fill makes every row editable, but only a change in the Note column is saved, by the
  // itemChanged handler below.
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed);  // F2 edits the note
  list_->setHeaderLabels({"Date", "Duration", "Samples", "Size", "Firmware", "Note"});
  list_->header()->setStretchLastSection(true);
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
  list_->setColumnWidth(DateColumn, 150);
  list_->setColumnWidth(DurationColumn, 70);
  list_->setColumnWidth(SamplesColumn, 90);
  list_->setColumnWidth(SizeColumn, 70);
  list_->setColumnWidth(FirmwareColumn, 70);
  list_->headerItem()->setTextAlignment(SamplesColumn, Qt::AlignRight | Qt::AlignVCenter);
  list_->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &LogsPage::UpdateButtons);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int column) {
    // A double click on the Note column does not open the session.
    if (column != NoteColumn) OpenSelected();
  });
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // filling_ ignores the changes Fill's own setText calls report. The row must be the selected
    // one because SetNote writes to the selected session.
    if (filling_ || column != NoteColumn || list_->indexOfTopLevelItem(item) != Selected()) return;
    SetNote(item->text(NoteColumn).toStdString());
  });

  open_->setObjectName("logsOpen");
  note_->setObjectName("logsNote");
  delete_->setObjectName("logsDelete");
  exportCsv_->setObjectName("logsExportCsv");
  exportConfig_->setObjectName("logsExportConfig");
  refresh_->setObjectName("logsRefresh");
  open_->setToolTip("Show the session in the chart below (double click)");
  note_->setToolTip("Type the session's note in the list (F2)");
  exportCsv_->setToolTip(
      "Save every sample of the session as CSV: seconds, local time, one column per channel");
  exportConfig_->setToolTip(
      "Save the parameters read when the session started, as the Backup page saves them");
  connect(open_, &QPushButton::clicked, this, &LogsPage::OpenSelected);
  connect(note_, &QPushButton::clicked, this, [this] {
    // Only starts the editor on the current row's note; the itemChanged handler saves the result.
    if (QTreeWidgetItem* item = list_->currentItem()) list_->editItem(item, NoteColumn);
  });
  connect(delete_, &QPushButton::clicked, this, &LogsPage::DeleteSelected);
  connect(exportCsv_, &QPushButton::clicked, this, &LogsPage::ExportCsv);
  connect(exportConfig_, &QPushButton::clicked, this, &LogsPage::ExportConfiguration);
  connect(refresh_, &QPushButton::clicked, this, &LogsPage::Refresh);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  for (QPushButton* b : {open_, note_, delete_, exportCsv_, exportConfig_}) buttons->addWidget(b);
  buttons->addStretch(1);
  // The trend's own Log button shows only in a grown window; here it is always at hand.
  auto* log = new LogButton(ctx, this);
  log->setObjectName("logsStartLog");
  log->SetIdleText("Start &log...");
  log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Matches the height of the page's other buttons.
  log->setMinimumHeight(open_->sizeHint().height());
  buttons->addWidget(log);
  buttons->addWidget(refresh_);

  auto* top = new QWidget(this);
  auto* topBox = new QHBoxLayout(top);
  topBox->setContentsMargins(0, 0, 0, 0);
  auto* listBox = new QVBoxLayout;
  listBox->setSpacing(2);
  listBox->addWidget(problem_);
  listBox->addWidget(list_, 1);
  topBox->addLayout(listBox, 1);
  topBox->addLayout(buttons);

  auto* bottom = new QWidget(this);
  auto* bottomBox = new QVBoxLayout(bottom);
  bottomBox->setContentsMargins(0, 0, 0, 0);
  bottomBox->setSpacing(2);
  title_->setObjectName("logsTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setTextFormat(Qt::PlainText);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long note never widens the page
  bottomBox->addWidget(title_);
  bottomBox->addWidget(view_, 1);

  split_->setObjectName("logsSplit");
  split_->setChildrenCollapsible(false);
  split_->addWidget(top);
  split_->addWidget(bottom);
  // The chart takes what the window grows by; the list keeps room for a few sessions.
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  // Initial heights of the list and the chart, in pixels; the stretch factors then decide who gets
  // any growth.
  split_->setSizes({110, 290});
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(6, 6, 6, 4);
  box->addWidget(split_);

  // Started in showEvent and stopped in hideEvent, so a hidden page never polls.
  watch_.setInterval(500);
  connect(&watch_, &QTimer::timeout, this, &LogsPage::WatchLog);
  // sessions_ is still empty here, so the title shows the hint until a session is opened.
  ShowOpened();
  UpdateButtons();
}

LogsPage::~LogsPage() {
  // The reader the view holds uses the store: it goes first.
  view_->Close();
}

QString LogsPage::Problem() const {
  return problem_->isVisible() || !problem_->text().isEmpty() ? problem_->text() : QString();
}

bool LogsPage::OpenStore() {
  // The store is opened once. After a success, later calls return at once and leave the problem
  // label as it is; after a failure store_ stays null, so the next Refresh tries again.
  if (store_) return true;
  try {
    store_ = std::make_unique<LogStore>(LogFolder(ctx_));
    problem_->clear();
    problem_->hide();
    return true;
  } catch (const std::exception& e) {
    // Told here, never mended here: the file stays as it is for whoever can rescue it.
    problem_->setText(QString::fromStdString(e.what()));
    problem_->show();
    return false;
  }
}

void LogsPage::Refresh() {
  // The id is taken before sessions_ is cleared, because SelectedInfo points into sessions_.
  const std::int64_t selected = SelectedInfo() ? SelectedInfo()->id : 0;
  // Cleared first, so a store that fails to open or read leaves an empty list rather than a stale
  // one.
  sessions_.clear();
  if (OpenStore()) {
    try {
      sessions_ = store_->Sessions();
    } catch (const std::exception& e) {
      problem_->setText(QString::fromStdString(e.what()));
      problem_->show();
    }
  }
  Fill();
  // The selection is matched by id, not by row, because rows shift when sessions are added or
  // deleted.
  for (std::size_t i = 0; i < sessions_.size(); ++i)
    if (sessions_[i].id == selected) Select(int(i));
  // Closes the view when its session has vanished. A failed read empties sessions_, so it also
  // closes an opened session.
  if (opened_ && std::none_of(sessions_.begin(), sessions_.end(),
                              [&](const LogSessionInfo& s) { return s.id == opened_; })) {
    opened_ = 0;
    view_->Close();
    ShowOpened();
  }
  UpdateButtons();
}

void LogsPage::Fill() {
  // Set for the whole rebuild, so the itemChanged handler does not write the filled notes back to
  // the store.
  filling_ = true;
  list_->clear();
  // Asked once for all rows. It tells a session being logged now from one left unfinished.
  const auto running = RunningLog(ctx_);
  for (const LogSessionInfo& s : sessions_) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(DateColumn, LocalDate(s.start));
    QString duration = LogDurationText(s.end - s.start);
    // Only unfinished sessions get a suffix. If the running log has id 7, an unfinished session 7
    // reads "(running)" and any other unfinished one reads "(unfinished)".
    if (!s.finished) duration += running && *running == s.id ? " (running)" : " (unfinished)";
    item->setText(DurationColumn, duration);
    // The sample count is grouped with the system locale's separators.
    item->setText(SamplesColumn, QLocale::system().toString(qulonglong(s.samples)));
    item->setText(SizeColumn, QString::fromStdString(LogSizeText(s.bytes)));
    item->setText(FirmwareColumn, QString::fromStdString(s.firmware));
    item->setText(NoteColumn, QString::fromStdString(s.note));
    item->setTextAlignment(SamplesColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(DateColumn,
                     QString::fromStdString(
                         "Controller " + s.identity + ", " + std::to_string(s.rateHz) + " samples/s" +
                         (s.finished ? "" : "\nNot finished: it ran when the program stopped, or runs now")));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Every column of an unfinished row is set in italics.
    if (!s.finished) {
      QFont italic = item->font(0);
      italic.setItalic(true);
      for (int c = 0; c < ColumnCount; ++c) item->setFont(c, italic);
    }
  }
  filling_ = false;
}

int LogsPage::Selected() const {
  const auto picked = list_->selectedItems();
  // The list allows a single selection, so the first picked item is the only one; with nothing
  // picked the result is -1.
  return picked.isEmpty() ? -1 : list_->indexOfTopLevelItem(picked.front());
}

void LogsPage::Select(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  // topLevelItem gives null for a row out of range, such as -1 or one past the end, so such rows
  // are ignored.
  if (!item) return;
  // Also makes the row current, which the Edit note button relies on.
  list_->setCurrentItem(item);
  item->setSelected(true);
}

const LogSessionInfo* LogsPage::SelectedInfo() const {
  const int row = Selected();
  // The pointer stays valid only until the next Refresh or Fill replaces sessions_.
  return row >= 0 && row < int(sessions_.size()) ? &sessions_[std::size_t(row)] : nullptr;
}

void LogsPage::UpdateButtons() {
  const LogSessionInfo* s = SelectedInfo();
  // Only the buttons that need a session follow the selection; the Log button and Refresh stay
  // enabled.
  for (QPushButton* b : {open_, note_, delete_, exportCsv_, exportConfig_}) b->setEnabled(s != nullptr);
}

bool LogsPage::OpenSelected() {
  const LogSessionInfo* s = SelectedInfo();
  // store_ is null when the store could not be opened.
  if (!s || !store_) return false;
  try {
    // The reader is handed to the view. Channels and flag labels come from the reader, not from
    // the list's copy. On an exception, opened_ and the view keep what they had.
    auto reader = std::make_shared<LogReader>(*store_, s->id);
    const LogSessionInfo info = reader->Info();
    view_->Open(reader, info.channels, info.flagLabels);
    opened_ = s->id;
  } catch (const std::exception& e) {
    ctx_.notifier.Warning(std::string("The session could not be opened.\n") + e.what());
    return false;
  }
  ShowOpened();
  return true;
}

void LogsPage::ShowOpened() {
  for (const LogSessionInfo& s : sessions_)
    if (s.id == opened_) {
      QString text = LocalDate(s.start) + "  \u2013  " + LogDurationText(s.end - s.start) + ", " +
                     QString::number(s.rateHz) + " samples/s, firmware " + QString::fromStdString(s.firmware);
      if (!s.note.empty()) text += "  \u2013  " + QString::fromStdString(s.note);
      title_->setText(text);
      return;
    }
  title_->setText("Pick a session above and open it (double click) to see it here.");
}

bool LogsPage::DeleteSelected() {
  const LogSessionInfo* s = SelectedInfo();
  if (!s || !store_) return false;
  // A session that is being logged now is refused before the question is asked.
  if (const auto running = RunningLog(ctx_); running && *running == s->id) {
    ctx_.notifier.Message("This session is being logged now; stop the log before deleting it.");
    return false;
  }
  // The question names the session by its local date, with its note in brackets when there is one.
  const std::string what = LocalDate(s->start).toStdString() + (s->note.empty() ? "" : " (" + s->note + ")");
  if (!ctx_.notifier.Question("Delete the log session of " + what + " with its " +
                                  std::to_string(s->samples) + " samples? It cannot be brought back.",
                              "Delete log", Notifier::Answer::No))
    return false;
  const std::int64_t id = s->id;
  // The view's reader is closed before the session it reads is deleted.
  if (opened_ == id) {
    opened_ = 0;
    view_->Close();
  }
  try {
    store_->Delete(id);
  } catch (const std::exception& e) {
    // Even a failed delete goes on to Refresh, so the list shows what the store holds.
    ctx_.notifier.Warning(std::string("The session was not deleted.\n") + e.what());
  }
  Refresh();
  // Refresh calls ShowOpened only when an opened session vanished; opened_ may already be 0 here,
  // so the title is set again explicitly.
  ShowOpened();
  return true;
}

bool LogsPage::SetNote(const std::string& note) {
  const LogSessionInfo* s = SelectedInfo();
  if (!s || !store_) return false;
  const std::int64_t id = s->id;
  try {
    store_->SetNote(id, note);
  } catch (const std::exception& e) {
    ctx_.notifier.Warning(std::string("The note was not saved.\n") + e.what());
    // Reloads the list so the row shows the stored note again instead of the rejected text.
    Refresh();
    return false;
  }
  // Not Refresh: this runs inside the list's own edit.
  sessions_[std::size_t(Selected())].note = note;
  if (id == opened_) ShowOpened();
  return true;
}

std::string LogsPage::Suggested(const LogSessionInfo& s, const char* extension) const {
  // For example, the extension ".csv" gives "log-" plus FileTime's text plus ".csv" inside
  // recordDir.
  return (ctx_.recordDir / ("log-" + FileTime(s.start) + extension)).string();
}

bool LogsPage::ExportCsv() {
  const LogSessionInfo* s = SelectedInfo();
  if (!s || !store_) return false;
  const auto path = ctx_.notifier.SaveFile("CSV files (*.csv)", "csv", Suggested(*s, ".csv"));
  if (!path) return false;
  // Progress runs from 0 to 1000, and the callback scales the fraction done: 0.25 becomes 250. The
  // callback returns false once Cancel is pressed. The dialog appears only if the export lasts
  // over 500 ms.
  QProgressDialog progress("Exporting the session...", "Cancel", 0, 1000, this);
  progress.setWindowTitle(kAppCaption);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  std::string error;
  {
    // errno is cleared so an old value is not reported; EIO stands in when the stream failed
    // without setting it.
    errno = 0;
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = std::strerror(errno ? errno : EIO);
    } else {
      try {
        store_->ExportCsv(s->id, out, [&](double done) {
          progress.setValue(int(done * 1000));
          return !progress.wasCanceled();
        });
        // Closing flushes the stream, so a failure at close is caught by the check that follows.
        out.close();
        if (!out) error = std::strerror(errno ? errno : EIO);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
  }
  // The dialog is put away before any warning is shown.
  progress.reset();
  if (!error.empty()) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);  // half a file would pass for the whole session
    ctx_.notifier.Warning("The session was not exported to \"" + *path + "\": " + error);
    return false;
  }
  return true;
}

bool LogsPage::ExportConfiguration() {
  const LogSessionInfo* s = SelectedInfo();
  if (!s || !store_) return false;
  std::string json;
  try {
    json = store_->ConfigurationJson(s->id);
  } catch (const std::exception& e) {
    ctx_.notifier.Warning(std::string("The configuration could not be read from the log.\n") + e.what());
    return false;
  }
  // An empty text means the session stored no configuration, so no file dialog is opened.
  if (json.empty()) {
    ctx_.notifier.Message("This session holds no configuration.");
    return false;
  }
  const auto path =
      ctx_.notifier.SaveFile(kConfigFilter, kConfigExtension, Suggested(*s, "-configuration.json"));
  if (!path) return false;
  errno = 0;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  // Each step runs only while the stream is still good, so the one check below covers open, write
  // and close. The errno text is added only when errno is nonzero.
  if (out) out.write(json.data(), std::streamsize(json.size()));
  if (out) out.close();
  if (!out) {
    const int e = errno;
    ctx_.notifier.Warning("The configuration could not be saved as \"" + *path + "\"" +
                          (e ? ": " + std::string(std::strerror(e)) : "") + ".");
    return false;
  }
  return true;
}

void LogsPage::WatchLog() {
  // A log that ends (stopped, or by itself) is listed finished at once.
  const bool running = RunningLog(ctx_).has_value();
  // The list is refreshed only on a change: running to stopped refreshes once, not on every tick.
  if (running != wasRunning_) Refresh();
  wasRunning_ = running;
}

void LogsPage::showEvent(QShowEvent* event) {
  PageWindow::showEvent(event);
  // Taken before Refresh, so the first tick does not refresh again for a state already shown.
  wasRunning_ = RunningLog(ctx_).has_value();
  Refresh();
  watch_.start();
}

void LogsPage::hideEvent(QHideEvent* event) {
  PageWindow::hideEvent(event);
  watch_.stop();
}

}  // namespace zepra
