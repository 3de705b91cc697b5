#include "pages/TablePage.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

#include "core/recording/Recording.h"
#include "core/recording/RecordingCsv.h"

namespace zepra {

namespace {

QPushButton* MakeButton(QWidget* parent, int id, const char* text, QRect where) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QStringLiteral("button%1").arg(id));
  b->setGeometry(where);
  return b;
}

void SetRow(QTableWidget* list, int row, const RowTexts& texts) {
  for (int c = 0; c < int(texts.size()); ++c) {
    auto* item = new QTableWidgetItem(QString::fromStdString(texts[std::size_t(c)]));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setItem(row, c, item);
  }
}

}  // namespace

TablePage::TablePage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);

  auto* caption = new QLabel(QStringLiteral("Sampling(s):"), this);
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  caption->setGeometry(DuRect(20, 10, 54, 14));

  duration_ = new QComboBox(this);
  duration_->setObjectName(QStringLiteral("combo1001"));
  duration_->setEditable(true);
  duration_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* entry : kDurationEntries) duration_->addItem(QString::fromLatin1(entry));
  duration_->setEditText(QString::fromLatin1(kDefaultDuration));
  duration_->setGeometry(Du(76), Du(10), Du(47), Du(14));

  auto* begin = MakeButton(this, 1003, "BEGIN", DuRect(125, 8, 32, 16));
  seconds_ = new QLabel(this);
  seconds_->setObjectName(QStringLiteral("static1006"));
  seconds_->setGeometry(DuRect(159, 9, 38, 13));
  auto* stop = MakeButton(this, 1004, "STOP", DuRect(200, 7, 32, 16));
  auto* save = MakeButton(this, 1007, "SAVE-DATA", DuRect(235, 7, 46, 16));
  auto* exportCsv = MakeButton(this, 1008, "EXPORT-CSV", DuRect(283, 7, 45, 16));
  auto* load = MakeButton(this, 1005, "LOAD-DATA", DuRect(330, 7, 46, 16));
  // The row's places were measured for a narrower font than ours: widen
  // each button to its text and keep the row's spacing, so no label is cut.
  int x = stop->x();
  for (QPushButton* b : {stop, save, exportCsv, load}) {
    b->setGeometry(x, b->y(), std::max(b->width(), b->sizeHint().width()), b->height());
    x = b->geometry().right() + 1 + Du(3);
  }

  line_ = new QFrame(this);
  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);
  line_->setGeometry(DuRect(20, 28, 356, 2));

  list_ = new QTableWidget(0, 7, this);
  list_->setObjectName(QStringLiteral("list1000"));
  list_->setAccessibleName(QStringLiteral("Recorded samples"));
  list_->setGeometry(DuRect(20, 35, 356, 209));
  list_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Rotate(RPM)"),
                                    QStringLiteral("Voltage(V)"), QStringLiteral("Current(A)"),
                                    QStringLiteral("C/T('C)"), QStringLiteral("M/T('C)"), QStringLiteral("Flage")});
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setStretchLastSection(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  list_->setShowGrid(true);                                    // grid lines
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FitColumns();

  // Where file.mot and the dated copies go, which depends on how the program was started.
  folder_ = new QLabel(this);
  folder_->setObjectName(QStringLiteral("staticRecordDir"));
  folder_->setGeometry(DuRect(20, 247, 356, 11));
  folder_->setToolTip(QString::fromStdString(ctx_.recordDir.string()));
  ShowFolder();

  connect(begin, &QPushButton::clicked, this, &TablePage::Begin);
  connect(stop, &QPushButton::clicked, this, &TablePage::Stop);
  connect(save, &QPushButton::clicked, this, &TablePage::SaveData);
  connect(load, &QPushButton::clicked, this, &TablePage::LoadData);
  connect(exportCsv, &QPushButton::clicked, this, &TablePage::ExportData);

  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TablePage::OnTick);
  timer_.start();
  // After a stop, the list is loaded once the poller has closed and copied
  // the batch; the window thread never sleeps for that.
  settleTimer_.setInterval(kSettlePollMs);
  connect(&settleTimer_, &QTimer::timeout, this, [this] {
    if (ctx_.recording.Busy()) return;
    settleTimer_.stop();
    LoadWorkingFile(ctx_.recording.LastCopy().stem().string());
  });
  saveTimer_.setSingleShot(true);
  connect(&saveTimer_, &QTimer::timeout, this, &TablePage::FinishSave);

  Running_ = 0;
  LoadWorkingFile();
}

void TablePage::ShowFolder() {
  folder_->setText(folder_->fontMetrics().elidedText(QStringLiteral("Recordings in: ") + folder_->toolTip(),
                                                     Qt::ElideMiddle, folder_->width()));
}

void TablePage::resizeEvent(QResizeEvent* event) {
  PageWindow::resizeEvent(event);
  // Extra room goes to the list; the row of buttons stays where it is.
  const int extraW = Growth().width();
  const int extraH = Growth().height();
  line_->setGeometry(DuRect(20, 28, 356, 2).adjusted(0, 0, extraW, 0));
  list_->setGeometry(DuRect(20, 35, 356, 209).adjusted(0, 0, extraW, extraH));
  folder_->setGeometry(DuRect(20, 247, 356, 11).translated(0, extraH).adjusted(0, 0, extraW, 0));
  FitColumns();
  ShowFolder();
}

void TablePage::FitColumns() {
  // The widths keep their proportions (W/6, W/6, then W/8 each) but share
  // the list's own width, so every column shows without scrolling.
  const int available = list_->width() - 2 * list_->frameWidth() - list_->verticalScrollBar()->sizeHint().width();
  const int parts[7] = {4, 4, 3, 3, 3, 3, 3};  // 1/6 = 4/24, 1/8 = 3/24; they add up to 23
  int used = 0;
  for (int c = 0; c < 7; ++c) {
    const int w = c == 6 ? available - used : available * parts[c] / 23;
    list_->setColumnWidth(c, w);
    used += w;
  }
}

void TablePage::Begin() {
  if (Running_ == 1) return;
  ElapsedSeconds_ = 0;
  const auto plan = PlanRecording(ParseDurationSeconds(duration_->currentText().toStdWString()));
  if (!plan) {
    ctx_.notifier.Message("Sampling Error!");
    return;
  }
  list_->setRowCount(0);
  settleTimer_.stop();
  // An earlier STOP the poller has not carried out yet still holds the
  // previous batch open; the poller closes and copies it when it sees the
  // new batch pending.
  ctx_.recording.Begin(*plan);
  RowCount_ = 0;
  Running_ = 1;
}

void TablePage::Stop() { ctx_.recording.Stop(); }

void TablePage::SaveData() {
  if (saveSource_) return;  // a copy is already on its way
  std::optional<LockedFile> source = PrepareSave(ctx_.recording, ctx_.recordDir, ctx_.notifier);
  if (!source) return;
  // The copy is stamped a second after the Yes; the lock on the working file
  // keeps it as it is meanwhile.
  saveSource_ = std::make_unique<LockedFile>(std::move(*source));
  saveTimer_.start(kSaveDelayMs);
}

void TablePage::FinishSave() {
  if (!saveSource_) return;
  std::unique_ptr<LockedFile> source = std::move(saveSource_);
  std::filesystem::path made;
  if (zepra::FinishSave(*source, ctx_.recordDir, ctx_.notifier, &made)) {
    ctx_.recording.SetNote("Saved", made);
    ctx_.chart.Name = made.stem().string();  // the working file is now that recording
  }
}

void TablePage::LoadData() {
  std::string chosen;
  if (!zepra::LoadData(ctx_.recordDir, ctx_.notifier, &chosen)) return;
  LoadWorkingFile(std::filesystem::path(chosen).stem().string());
  ctx_.recording.SetNote("Loaded", chosen);
}

void TablePage::ExportData() {
  std::string written;
  if (ExportWorkingFile(ctx_.recordDir, ctx_.chart.Name, ctx_.notifier, &written))
    ctx_.recording.SetNote("Exported", written);
}

void TablePage::OnTick() {
  if (Running_ != 1) return;
  switch (ctx_.recording.Tick()) {
    case TableTick::Sample:
      ++ElapsedSeconds_;
      seconds_->setText(QString::number(ElapsedSeconds_));
      AddLiveRow();
      break;
    case TableTick::Restarted:
      ElapsedSeconds_ = 0;
      break;
    case TableTick::Stopped:
      Running_ = 0;
      seconds_->setText(QStringLiteral("Stop!"));
      ElapsedSeconds_ = 0;
      // Until the poller has closed and copied the batch the list stays
      // empty; then it shows exactly what "file.mot" holds.
      list_->setRowCount(0);
      settleTimer_.start();
      break;
  }
}

void TablePage::AddLiveRow() {
  if (RowCount_ == kLiveRows) list_->removeRow(0);
  const int row = std::min(RowCount_, kLiveRows - 1);
  list_->insertRow(row);
  SetRow(list_, row, LiveRowTexts(ctx_.recording.LastRecord()));
  if (RowCount_ < kLiveRows) ++RowCount_;
}

void TablePage::LoadWorkingFile(const std::string& name) {
  list_->setRowCount(0);
  const LoadedRecording loaded = zepra::LoadWorkingFile(ctx_.recordDir, ctx_.chart);
  if (loaded.opened && !name.empty()) ctx_.chart.Name = name;
  if (!loaded.problem.empty())
    ctx_.recording.SetNote(std::string(kWorkingFileName) + " is not a recording: " + loaded.problem);
  list_->setUpdatesEnabled(false);
  list_->setRowCount(int(loaded.rows.size()));
  for (int r = 0; r < int(loaded.rows.size()); ++r) SetRow(list_, r, loaded.rows[std::size_t(r)]);
  list_->setUpdatesEnabled(true);
}

}  // namespace zepra
