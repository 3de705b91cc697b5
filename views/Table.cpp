/*
 * Builds the recording table page and drives it from a one-second timer. BEGIN plans a batch from
 * the duration box and arms the shared RecordingControl; each tick then either adds a live row
 * from the last record or reacts to a nonzero RecordDone from the poller, starting a re-armed
 * batch again or ending the run and loading the working file. STOP only posts a request that a
 * later tick finishes. Running_, RowCount_ and ElapsedSeconds_ keep the page's own state between
 * ticks.
 */
#include "views/Table.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

#include "core/Recording.h"

namespace zepra {

namespace {

// The object name carries the dialog id, so 1003 becomes "button1003", the name the tests look
// children up by.
QPushButton* MakeButton(QWidget* parent, int id, const char* text, QRect where) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QStringLiteral("button%1").arg(id));
  b->setGeometry(where);
  return b;
}

// Writes one cell per text, so columns past the text count keep whatever items they had; the table
// takes ownership of each new item.
void SetRow(QTableWidget* list, int row, const RowTexts& texts) {
  for (int c = 0; c < int(texts.size()); ++c) {
    auto* item = new QTableWidgetItem(QString::fromStdString(texts[std::size_t(c)]));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setItem(row, c, item);
  }
}

}  // namespace

CTable::CTable(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);

  auto* caption = new QLabel(QStringLiteral("Sampling(s):"), this);
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  caption->setGeometry(DuRect(20, 10, 54, 14));

  duration_ = new QComboBox(this);
  duration_->setObjectName(QStringLiteral("combo1001"));
  duration_->setEditable(true);
  // Typed durations are not added to the list.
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
  auto* load = MakeButton(this, 1005, "LOAD-DATA", DuRect(330, 7, 46, 16));

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(DuRect(20, 28, 356, 2));

  list_ = new QTableWidget(0, 7, this);
  list_->setObjectName(QStringLiteral("list1000"));
  list_->setGeometry(DuRect(20, 35, 356, 209));
  list_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Rotate(RPM)"),
                                    QStringLiteral("Voltage(V)"), QStringLiteral("Current(A)"),
                                    QStringLiteral("C/T('C)"), QStringLiteral("M/T('C)"), QStringLiteral("Flage")});
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setStretchLastSection(false);
  const int W = kPageWidth;
  const int widths[7] = {W / 6, W / 6, W / 8, W / 8, W / 8, W / 8, W / 8};
  for (int c = 0; c < 7; ++c) list_->setColumnWidth(c, widths[c]);
  list_->verticalHeader()->hide();
  // Each row is one line of the font plus four pixels tall.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  list_->setShowGrid(true);                                    // grid lines
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);

  // Where file.mot and the dated copies go, which depends on how the program was started.
  auto* folder = new QLabel(this);
  folder->setObjectName(QStringLiteral("staticRecordDir"));
  folder->setGeometry(DuRect(20, 247, 356, 11));
  const QString dir = QString::fromStdString(ctx_.recordDir.string());
  // Eliding in the middle keeps both the start of the path and the folder's own name visible,
  // while the tooltip has the whole path.
  folder->setText(folder->fontMetrics().elidedText(QStringLiteral("Recordings in: ") + dir, Qt::ElideMiddle,
                                                   folder->width()));
  folder->setToolTip(dir);

  connect(begin, &QPushButton::clicked, this, &CTable::Begin);
  connect(stop, &QPushButton::clicked, this, &CTable::Stop);
  connect(save, &QPushButton::clicked, this, &CTable::SaveData);
  connect(load, &QPushButton::clicked, this, &CTable::LoadData);

  // One tick per second, so ElapsedSeconds_ counts ticks and each live row stands for one second.
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &CTable::OnTick);
  timer_.start();

  Running_ = 0;
  // No recording can run yet, so there is nothing to wait for.
  LoadWorkingFile(false);
}

void CTable::Begin() {
  // A press while running does nothing.
  if (Running_ == 1) return;
  // Reset before the plan is checked, so even a refused BEGIN clears the count.
  ElapsedSeconds_ = 0;
  const auto plan = PlanRecording(ParseDurationSeconds(duration_->currentText().toStdWString()));
  // An unusable duration leaves the list and the recording counters untouched and only shows the
  // message.
  if (!plan) {
    ctx_.notifier.Message("Sampling Error!");
    return;
  }
  list_->setRowCount(0);
  // An earlier STOP the poller has not carried out yet still holds the
  // previous batch open; the poller closes and copies it when it sees the
  // new batch pending.
  StartRecording(ctx_.recording, *plan);
  RowCount_ = 0;
  Running_ = 1;
}

// OnTick ends the run once it finds RecordDone nonzero.
void CTable::Stop() { RequestStop(ctx_.recording); }

void CTable::SaveData() { zepra::SaveData(ctx_.recording, ctx_.recordDir, ctx_.notifier); }

void CTable::LoadData() {
  // Reloads the list only when the chosen file was taken; no recording wait, hence false.
  if (zepra::LoadData(ctx_.recordDir, ctx_.notifier)) LoadWorkingFile(false);
}

void CTable::OnTick() {
  if (Running_ != 1) return;
  RecordingControl& rec = ctx_.recording;
  // 0 means the batch is still running, so one second and one live row per tick. 1 with no stop
  // pending means the poller re-armed after a finished batch, so the page starts it again. Any
  // other value, or 1 with a stop pending, ends the run and loads the working file.
  const int done = rec.RecordDone;
  if (done == 0) {
    ++ElapsedSeconds_;
    seconds_->setText(QString::number(ElapsedSeconds_));
    AddLiveRow();
    return;
  }
  if (done == 1 && rec.RecordStop == 0) {
    ElapsedSeconds_ = 0;
    rec.RecordActive = 1;  // the poller has re-armed the batch; this starts it
  } else {
    if (done == 1) {
      // STOP came while the poller was copying the finished batch, and its
      // re-arm overwrote the request: the poller is idle, so end here.
      rec.RecordRemaining = 0;
      rec.RecordOpenPending = 0;
      rec.RecordStop = 0;
    }
    Running_ = 0;
    seconds_->setText(QStringLiteral("Stop!"));
    LoadWorkingFile(true);
    ElapsedSeconds_ = 0;
  }
  // Cleared in every nonzero case so the same report is not handled on the next tick.
  rec.RecordDone = 0;
}

void CTable::AddLiveRow() {
  // With 21 rows, removeRow(0) leaves 20 and the insert below at row 20 makes 21 again, so the
  // newest row is always last.
  if (RowCount_ == kLiveRows) list_->removeRow(0);
  const int row = std::min(RowCount_, kLiveRows - 1);
  list_->insertRow(row);
  SetRow(list_, row, LiveRowTexts(ctx_.recording.LastRecord()));
  if (RowCount_ < kLiveRows) ++RowCount_;
}

void CTable::LoadWorkingFile(bool afterStop) {
  // After a stop, waits first for the poller to release the batch.
  if (afterStop) WaitForStoppedBatch(ctx_.recording, ctx_.recordDir);
  // Cleared before loading, so a load that finds nothing leaves the list empty.
  list_->setRowCount(0);
  const LoadedRecording loaded = zepra::LoadWorkingFile(ctx_.recordDir, ctx_.chart);
  // Updates are paused while the rows are filled, so the table redraws only once.
  list_->setUpdatesEnabled(false);
  list_->setRowCount(int(loaded.rows.size()));
  for (int r = 0; r < int(loaded.rows.size()); ++r) SetRow(list_, r, loaded.rows[std::size_t(r)]);
  list_->setUpdatesEnabled(true);
}

}  // namespace zepra
