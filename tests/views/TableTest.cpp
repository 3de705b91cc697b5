/*
 * Widget tests for the recording table page, each building a CTable over a fresh SimBench context,
 * usually with a working file written first. Record and WriteRecords produce sample records whose
 * fields decode to known texts, so cells can be compared directly. The tests play the poller's
 * part by setting RecordDone, RecordStop, RecordActive and RecordOpenPending in ctx.recording by
 * hand or from a thread, then call OnTick to see how the page reacts.
 */
#include "views/Table.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <fstream>
#include <thread>

#include "core/Recording.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;

// Bytes 0 and 1 give the 10:20 of the Time column, byte 2 the seconds, bytes 3-4 the milliseconds
// and 5-6 the rpm, both big-endian; Record(2, 2, 1002) shows as 10:20:02.002 and 1002.
SampleRecordBytes Record(int second, int ms, int rpm) {
  SampleRecordBytes r{};
  r[0] = 10;
  r[1] = 20;
  r[2] = std::uint8_t(second);
  r[3] = std::uint8_t(ms >> 8);
  r[4] = std::uint8_t(ms);
  r[5] = std::uint8_t(rpm >> 8);
  r[6] = std::uint8_t(rpm);
  r[7] = 0x01;  // 48.5 V
  // 0x01E5 is 485 tenths of a volt.
  r[8] = 0xE5;
  r[9] = 0xFF;  // -10.0 A
  // 0xFF9C read as signed is -100 tenths of an ampere.
  r[10] = 0x9C;
  r[12] = 0x9A;  // 15 'C
  // 0x009A is 154 and 0x00FA is 250 tenths of a degree, shown rounded down as 15 and 25.
  r[14] = 0xFA;  // 25 'C
  return r;
}

// Record i gets second i % 60, ms i and rpm 1000 + i, so a row's rpm tells which record it came
// from; trunc drops any earlier contents.
void WriteRecords(const std::filesystem::path& p, int count) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    const auto r = Record(i % 60, i, 1000 + i);
    out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  }
}

class TablePage : public testing::Test {
 protected:
  // Records a failure when no child has that object name and then returns nullptr, so callers that
  // go on should ASSERT_NE first.
  template <typename T>
  T* Find(const char* name) {
    T* w = table->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // The page loads the working file while it is built, so tests write that file before calling
  // Make.
  void Make() { table = std::make_unique<CTable>(sim.ctx); }
  QTableWidget* List() { return Find<QTableWidget>("list1000"); }
  QString Cell(int row, int column) {
    const QTableWidgetItem* item = List()->item(row, column);
    return item ? item->text() : QString();
  }
  std::filesystem::path Working() const { return sim.dir.path() / kWorkingFileName; }

  test::SimBench sim;
  std::unique_ptr<CTable> table;
};

TEST_F(TablePage, ShowsWhereRecordingsGo) {
  // Two hundred 'r' characters make the path far wider than the label.
  sim.ctx.recordDir = sim.dir.path() / std::string(200, 'r');
  Make();
  auto* folder = Find<QLabel>("staticRecordDir");
  ASSERT_NE(folder, nullptr);
  // A long folder is shortened in the middle to fit; the tip has all of it.
  EXPECT_TRUE(folder->text().startsWith("Recordings in: /")) << folder->text().toStdString();
  EXPECT_TRUE(folder->text().endsWith("rrr")) << folder->text().toStdString();
  EXPECT_LE(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
  EXPECT_EQ(folder->toolTip().toStdString(), sim.ctx.recordDir.string());
}

TEST_F(TablePage, LayoutFollowsTheDialog) {
  Make();
  auto* combo = Find<QComboBox>("combo1001");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), "60");
  EXPECT_TRUE(combo->isEditable());
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  EXPECT_EQ(entries, QStringList({"5", "10", "20", "30", "60", "300", "600", "1800"}));
  // Only the corner is compared: the height given here is not the one the page sets.
  EXPECT_EQ(combo->geometry().topLeft(), DuRect(76, 10, 47, 109).topLeft());

  const std::pair<const char*, const char*> buttons[] = {
      {"button1003", "BEGIN"}, {"button1004", "STOP"}, {"button1007", "SAVE-DATA"}, {"button1005", "LOAD-DATA"}};
  for (const auto& [name, text] : buttons) {
    auto* b = Find<QPushButton>(name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), text);
  }
  EXPECT_EQ(Find<QPushButton>("button1003")->geometry(), DuRect(125, 8, 32, 16));
  EXPECT_EQ(Find<QLabel>("static1006")->geometry(), DuRect(159, 9, 38, 13));

  QTableWidget* list = List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), DuRect(20, 35, 356, 209));
  const QStringList captions = {"Time", "Rotate(RPM)", "Voltage(V)", "Current(A)", "C/T('C)", "M/T('C)", "Flage"};
  const int W = kPageWidth;
  const int widths[] = {W / 6, W / 6, W / 8, W / 8, W / 8, W / 8, W / 8};
  ASSERT_EQ(list->columnCount(), 7);
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(list->horizontalHeaderItem(c)->text(), captions[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->rowCount(), 0);  // no working file yet
}

TEST_F(TablePage, StartUpLoadsTheWorkingFileWithoutWaiting) {
  WriteRecords(Working(), 3);
  const auto t0 = std::chrono::steady_clock::now();
  Make();
  // The 900 ms bound shows that building the page does not wait for a stopped batch.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
  ASSERT_EQ(List()->rowCount(), 3);
  EXPECT_EQ(Cell(2, 0), "10:20:02.002");
  EXPECT_EQ(Cell(2, 1), "1002");
  EXPECT_EQ(Cell(2, 2), "48.5");
  EXPECT_EQ(Cell(2, 3), "-10.0");
  EXPECT_EQ(Cell(2, 4), "15");
  EXPECT_EQ(Cell(2, 5), "25");
  // The flag of a loaded row is padded to four characters, unlike a live row's.
  EXPECT_EQ(Cell(2, 6), "   1");
  EXPECT_EQ(sim.ctx.chart.SampleCount, 3);
}

// The first press arms 200 samples at interval 200 and clears the list; the second, while Running
// is 1, keeps the counters and the live row even though the duration text changed.
TEST_F(TablePage, BeginArmsTheBatchAndIgnoresASecondPress) {
  WriteRecords(Working(), 4);
  Make();
  Find<QPushButton>("button1003")->click();
  RecordingControl& rec = sim.ctx.recording;
  EXPECT_EQ(table->Running(), 1);
  EXPECT_EQ(rec.RecordRemaining, 200);
  EXPECT_EQ(rec.RecordCount, 200);
  EXPECT_EQ(rec.RecordInterval, 200);
  EXPECT_EQ(rec.RecordActive, 1);
  EXPECT_EQ(rec.RecordOpenPending, 1);
  EXPECT_EQ(List()->rowCount(), 0);

  // A tick with RecordDone 0 adds the first live row.
  table->OnTick();
  Find<QComboBox>("combo1001")->setEditText("5");
  rec.RecordOpenPending = 0;  // the poller has opened the batch
  Find<QPushButton>("button1003")->click();
  EXPECT_EQ(rec.RecordRemaining, 200);
  EXPECT_EQ(rec.RecordInterval, 200);
  EXPECT_EQ(rec.RecordOpenPending, 0);
  EXPECT_EQ(List()->rowCount(), 1);
  EXPECT_EQ(table->RowCount(), 1);
  EXPECT_TRUE(sim.notifier.Messages().empty());
}

TEST_F(TablePage, UnusableDurationChangesNothing) {
  WriteRecords(Working(), 4);
  Make();
  // Zero, empty, non-numeric and negative durations each give the one message and leave the four
  // loaded rows in place.
  for (const char* text : {"0", "", "abc", "-5"}) {
    sim.notifier.Clear();
    Find<QComboBox>("combo1001")->setEditText(QString::fromLatin1(text));
    Find<QPushButton>("button1003")->click();
    EXPECT_EQ(sim.notifier.Messages(), std::vector<std::string>{"Sampling Error!"}) << text;
    EXPECT_EQ(table->Running(), 0);
    EXPECT_EQ(sim.ctx.recording.RecordActive, 0);
    EXPECT_EQ(sim.ctx.recording.RecordRemaining, 0);
    EXPECT_EQ(List()->rowCount(), 4);
  }
}

// Live rows stop at 21: once full, the top row is dropped before each new one, so after 25 ticks
// the top row holds record 5.
TEST_F(TablePage, LiveRowsRollAfterTwentyOne) {
  Make();
  table->Begin();
  for (int i = 1; i <= 25; ++i) {
    sim.ctx.recording.SetLastRecord(Record(i, 0, 100 * i));
    table->OnTick();
  }
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "25");
  EXPECT_EQ(table->RowCount(), 21);
  ASSERT_EQ(List()->rowCount(), 21);
  EXPECT_EQ(Cell(0, 0), "10:20:05.000");  // the fifth row added
  // Live rpm is right-aligned to four characters: 500 shows as " 500".
  EXPECT_EQ(Cell(0, 1), " 500");
  EXPECT_EQ(Cell(20, 0), "10:20:25.000");
  EXPECT_EQ(Cell(20, 6), "1");
}

// Two ticks give two rows; the third finds RecordDone 1 with no stop, so the page sets
// RecordActive again, resets the seconds and clears RecordDone without adding a row.
TEST_F(TablePage, CompletedBatchRestartsTheCount) {
  Make();
  table->Begin();
  RecordingControl& rec = sim.ctx.recording;
  table->OnTick();
  table->OnTick();
  // The poller finished a batch: it cleared RecordActive and re-armed the counters.
  rec.RecordActive = 0;
  rec.RecordDone = 1;
  table->OnTick();
  EXPECT_EQ(table->ElapsedSeconds(), 0);
  EXPECT_EQ(rec.RecordActive, 1);
  EXPECT_EQ(rec.RecordDone, 0);
  EXPECT_EQ(List()->rowCount(), 2);
  EXPECT_EQ(table->Running(), 1);
}

TEST_F(TablePage, StopLoadsTheBatchOnceThePollerHasReleasedIt) {
  WriteRecords(Working(), 2);
  Make();
  table->Begin();
  RecordingControl& rec = sim.ctx.recording;
  rec.RecordOpenPending = 0;
  // The test holds the working file for writing as the poller would during a batch.
  auto batch = std::make_unique<LockedFile>(LockedFile::Open(Working(), LockedFile::Mode::Write));
  ASSERT_TRUE(batch->IsOpen());
  table->OnTick();

  // STOP only posts the request: the counters show it, while the run goes on until a tick handles
  // it.
  Find<QPushButton>("button1004")->click();
  EXPECT_EQ(rec.RecordRemaining, 2);
  EXPECT_EQ(rec.RecordStop, 1);
  EXPECT_EQ(rec.RecordDone, 2);

  // The poller, as it carries out the stop: clears the request, closes the
  // batch, and then holds the file a while for its dated copy.
  std::thread poller([&] {
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 37; ++i) {
      const auto r = Record(i % 60, i, 2000 + i);
      batch->Append(r);
    }
    rec.RecordStop = 0;
    batch->Close();
    rec.RecordRemaining = 0;
    rec.RecordActive = 0;
    rec.RecordOpenPending = 0;
    LockedFile copy = LockedFile::Open(Working(), LockedFile::Mode::Read);
    std::this_thread::sleep_for(1500ms);
  });
  // This tick finds RecordDone 2, ends the run and waits for the stopped batch before loading;
  // only the 37 records the thread appends reach the list, not the two written before Make.
  table->OnTick();
  poller.join();
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "Stop!");
  EXPECT_EQ(table->Running(), 0);
  EXPECT_EQ(rec.RecordDone, 0);
  ASSERT_EQ(List()->rowCount(), 37);
  EXPECT_EQ(Cell(36, 1), "2036");
  EXPECT_EQ(sim.ctx.chart.SampleCount, 37);
  EXPECT_EQ(sim.ctx.chart.Rpm[36], 2036);

  table->OnTick();  // idle: nothing more
  EXPECT_EQ(List()->rowCount(), 37);
}

// The stop is never carried out, as the test keeps the write lock and changes no flag, yet the
// tick still ends the run; the list ends up empty and the chart keeps its two earlier samples.
TEST_F(TablePage, StopNotCarriedOutLeavesTheListEmpty) {
  WriteRecords(Working(), 2);
  Make();
  ASSERT_EQ(sim.ctx.chart.SampleCount, 2);
  table->Begin();
  LockedFile batch = LockedFile::Open(Working(), LockedFile::Mode::Write);  // the idle poller keeps it
  table->Stop();
  table->OnTick();
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "Stop!");
  EXPECT_EQ(table->Running(), 0);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(sim.ctx.chart.SampleCount, 2);
}

// RecordDone 1 with RecordStop still set takes the branch where the page clears the re-armed
// counters itself, then loads the three records of the working file.
TEST_F(TablePage, StopDuringTheBatchEndCopyIsNotLost) {
  WriteRecords(Working(), 3);
  Make();
  table->Begin();
  RecordingControl& rec = sim.ctx.recording;
  table->Stop();
  // The poller was copying the finished batch and then re-armed the next one over the request.
  rec.RecordActive = 0;
  rec.RecordRemaining = 200;
  rec.RecordOpenPending = 1;
  rec.RecordDone = 1;
  table->OnTick();
  EXPECT_EQ(table->Running(), 0);
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "Stop!");
  EXPECT_EQ(rec.RecordActive, 0);
  EXPECT_EQ(rec.RecordRemaining, 0);
  EXPECT_EQ(rec.RecordOpenPending, 0);
  EXPECT_EQ(rec.RecordStop, 0);
  EXPECT_EQ(List()->rowCount(), 3);
}

// SAVE-DATA refuses while RecordRemaining is nonzero; LOAD-DATA on a missing file reports it after
// one dialog; a 250-record file shows only 200 rows and is copied whole over the working file.
TEST_F(TablePage, FileButtonsReportTheirFailuresAndLoadTheChosenFile) {
  Make();
  sim.ctx.recording.RecordRemaining = 2;  // a stop still pending
  Find<QPushButton>("button1007")->click();
  EXPECT_EQ(sim.notifier.LastMessage(), "Wait For !");

  sim.notifier.Clear();
  sim.notifier.SetOpenFileAnswer((sim.dir.path() / "nothing.dat").string());
  Find<QPushButton>("button1005")->click();
  EXPECT_EQ(sim.notifier.Messages(), std::vector<std::string>{"Not File !"});
  EXPECT_EQ(sim.notifier.OpenDialogs(), 1);

  sim.notifier.Clear();
  WriteRecords(sim.dir.path() / "2024-3-7-9-5-30.dat", 250);
  sim.notifier.SetOpenFileAnswer((sim.dir.path() / "2024-3-7-9-5-30.dat").string());
  const auto t0 = std::chrono::steady_clock::now();
  Find<QPushButton>("button1005")->click();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);  // no stop to wait for
  EXPECT_TRUE(sim.notifier.Messages().empty());
  EXPECT_EQ(List()->rowCount(), 200);
  EXPECT_EQ(sim.ctx.chart.SampleCount, 200);
  EXPECT_EQ(std::filesystem::file_size(Working()), 250u * kSampleRecordSize);
}

}  // namespace
}  // namespace zepra
