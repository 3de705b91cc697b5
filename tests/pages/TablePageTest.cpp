/*
 * The Table page is driven against a simulated bench. Raw sample records are written to the
 * working file, the recording poller's step is run directly on the test thread, and the page's
 * tick, Begin and Stop are called by hand, so each test fixes the order of poller steps and window
 * ticks. The tests cover layout, loading at start-up, starting, restarting and stopping batches,
 * the rolling live list, the file buttons, and a CSV export that matches the table's texts.
 */
#include "pages/TablePage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/recording/Recording.h"
#include "core/recording/RecordingCsv.h"
#include "link/Frame.h"
#include "sim/SimulatedController.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;

// Every record is at 10:20, with the second, millisecond and rpm words written high byte first;
// second 2 and ms 2 are shown as "10:20:02.002".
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
  r[8] = 0xE5;
  r[9] = 0xFF;  // -10.0 A
  r[10] = 0x9C;
  r[12] = 0x9A;  // 15 'C
  r[14] = 0xFA;  // 25 'C
  return r;
}

// Record i has second i % 60, ms i and rpm 1000 + i, so the third record shows "10:20:02.002" and
// "1002"; trunc replaces any earlier contents.
void WriteRecords(const std::filesystem::path& p, int count) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    const auto r = Record(i % 60, i, 1000 + i);
    out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  }
}

class TablePageTest : public testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT, so a missing widget is reported and the caller still has to
  // check for null.
  template <typename T>
  T* Find(const char* name) {
    T* w = table->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // The page is built only when a test asks, so the working file and record folder can be prepared
  // first; construction loads the working file.
  void Make() { table = std::make_unique<TablePage>(sim.ctx); }
  QTableWidget* List() { return Find<QTableWidget>("list1000"); }
  QString Cell(int row, int column) {
    const QTableWidgetItem* item = List()->item(row, column);
    return item ? item->text() : QString();
  }
  std::filesystem::path Working() const { return sim.dir.path() / kWorkingFileName; }
  // Whole records only: the file size divided by the record size.
  std::size_t WorkingRecords() const { return test::ReadAll(Working()).size() / kSampleRecordSize; }
  // The poller's recording step, run here; `answered` false: no status this cycle.
  void PollerSteps(int n, bool answered = true, int rpm = 1500) {
    std::array<std::uint8_t, 31> frame{};
    Bytes info = SimulatedController::FactoryStatus();
    info[0] = std::uint8_t(rpm >> 8);
    info[1] = std::uint8_t(rpm & 0xFF);
    BuildResponseFrame(CommandInfo(Cmd::StatusRead).cid1, info, frame);
    for (int i = 0; i < n; ++i)
      sim.ctx.recording.PollerStep(stop.get_token(),
                                   answered ? std::span<const std::uint8_t>(frame) : std::span<const std::uint8_t>(),
                                   site);
  }
  // Keeps processing events while it waits, because the page's part after a stop runs from posted
  // events; it polls about every 5 ms and gives up after `limit`.
  template <typename Pred>
  bool Eventually(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  void Choose(const char* seconds) { Find<QComboBox>("combo1001")->setEditText(QString::fromLatin1(seconds)); }

  test::SimBench sim;
  std::unique_ptr<TablePage> table;
  std::stop_source stop;
  // Declared after `sim` because it is built from the bench's folder and notifier.
  RecordingSite site{sim.dir.path(), sim.notifier, 0ms};
};

TEST_F(TablePageTest, ShowsWhereRecordingsGo) {
  // A 200-character folder name forces the label to shorten its text.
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

TEST_F(TablePageTest, ControlsSitInTheirPlaces) {
  Make();
  auto* combo = Find<QComboBox>("combo1001");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), "60");
  EXPECT_TRUE(combo->isEditable());
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  EXPECT_EQ(entries, QStringList({"5", "10", "20", "30", "60", "300", "600", "1800"}));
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
  ASSERT_EQ(list->columnCount(), 7);
  int total = 0;
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(list->horizontalHeaderItem(c)->text(), captions[c]);
    total += list->columnWidth(c);
  }
  // The proportions of W/6 and W/8, shared out over the list's own width.
  EXPECT_EQ(list->columnWidth(0), list->columnWidth(1));
  // Widths of W/8 and W/6 stand in the ratio 3 / 4, so column 2 x 4 / column 0 is about 3.
  EXPECT_NEAR(list->columnWidth(2) * 4.0 / list->columnWidth(0), 3.0, 0.1);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->rowCount(), 0);  // no working file yet
  // Every column shows, with a full list and its scroll bar, without scrolling sideways.
  WriteRecords(Working(), 40);
  table->LoadWorkingFile();
  table->show();
  QCoreApplication::processEvents();
  // The columns fill the viewport to within 7 px, and the horizontal scroll bar has nothing to
  // scroll.
  EXPECT_LE(total, list->viewport()->width());
  EXPECT_GE(total, list->viewport()->width() - 7);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
}

TEST_F(TablePageTest, StartUpLoadsTheWorkingFileWithoutWaiting) {
  WriteRecords(Working(), 3);
  const auto t0 = std::chrono::steady_clock::now();
  Make();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
  ASSERT_EQ(List()->rowCount(), 3);
  EXPECT_EQ(Cell(2, 0), "10:20:02.002");
  EXPECT_EQ(Cell(2, 1), "1002");
  EXPECT_EQ(Cell(2, 2), "48.5");
  EXPECT_EQ(Cell(2, 3), "-10.0");
  EXPECT_EQ(Cell(2, 4), "15");
  EXPECT_EQ(Cell(2, 5), "25");
  EXPECT_EQ(Cell(2, 6), "   1");
  EXPECT_EQ(sim.ctx.chart.SampleCount, 3);
}

// With the default 60 the batch is armed with 200 remaining, a count of 200 and an interval of
// 200, and the list is cleared; the open itself waits for the poller.
TEST_F(TablePageTest, BeginArmsTheBatchAndIgnoresASecondPress) {
  WriteRecords(Working(), 4);
  Make();
  Find<QPushButton>("button1003")->click();
  const RecordingControl& rec = sim.ctx.recording;
  EXPECT_EQ(table->Running(), 1);
  EXPECT_EQ(rec.State().remaining, 200);
  EXPECT_EQ(rec.State().count, 200);
  EXPECT_EQ(rec.State().interval, 200);
  EXPECT_TRUE(rec.State().active);
  EXPECT_TRUE(rec.State().openPending);
  EXPECT_EQ(List()->rowCount(), 0);

  table->OnTick();
  Choose("5");
  PollerSteps(1);  // the poller has opened the batch
  const RecordingState before = rec.State();
  // The second press changes neither the remaining count nor the interval, even though 5 was
  // chosen meanwhile.
  Find<QPushButton>("button1003")->click();
  EXPECT_EQ(rec.State().remaining, before.remaining);
  EXPECT_EQ(rec.State().interval, 200);
  EXPECT_FALSE(rec.State().openPending);
  EXPECT_EQ(List()->rowCount(), 1);
  EXPECT_EQ(table->RowCount(), 1);
  EXPECT_TRUE(sim.notifier.Messages().empty());
}

// Each unusable duration gives "Sampling Error!" alone; nothing starts and the four loaded rows
// stay.
TEST_F(TablePageTest, UnusableDurationChangesNothing) {
  WriteRecords(Working(), 4);
  Make();
  for (const char* text : {"0", "", "abc", "-5"}) {
    sim.notifier.Clear();
    Find<QComboBox>("combo1001")->setEditText(QString::fromLatin1(text));
    Find<QPushButton>("button1003")->click();
    EXPECT_EQ(sim.notifier.Messages(), std::vector<std::string>{"Sampling Error!"}) << text;
    EXPECT_EQ(table->Running(), 0);
    EXPECT_FALSE(sim.ctx.recording.Busy());
    EXPECT_EQ(List()->rowCount(), 4);
  }
}

TEST_F(TablePageTest, LiveRowsRollAfterTwentyOne) {
  Make();
  Choose("5");  // 2 ms apart
  table->Begin();
  for (int i = 1; i <= 25; ++i) {
    PollerSteps(1, true, 100 * i);
    table->OnTick();
  }
  // The label counts all 25 records, while the list keeps 21, so its first row is record 25 - 21 +
  // 1 = 5, rpm 500, padded to four characters.
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "25");
  EXPECT_EQ(table->RowCount(), 21);
  ASSERT_EQ(List()->rowCount(), 21);
  EXPECT_EQ(Cell(0, 1), " 500");  // the fifth row added
  EXPECT_EQ(Cell(20, 1), "2500");
  EXPECT_EQ(Cell(20, 6), "1");
  // A tick without a new record repeats the last one.
  table->OnTick();
  EXPECT_EQ(Cell(20, 1), "2500");
  EXPECT_EQ(Cell(19, 1), "2500");
}

TEST_F(TablePageTest, CompletedBatchRestartsTheCount) {
  Make();
  // One second gives 10 samples, and the batch holds 9 records.
  Choose("1");  // 10 samples, 9 records
  table->Begin();
  const RecordingControl& rec = sim.ctx.recording;
  table->OnTick();
  table->OnTick();
  PollerSteps(10);  // 9 records, then the batch end
  ASSERT_EQ(rec.State().done, 1);
  // This tick sees the finished batch and starts the next one: the elapsed time returns to 0 and
  // done is cleared.
  table->OnTick();
  EXPECT_EQ(table->ElapsedSeconds(), 0);
  EXPECT_TRUE(rec.State().active);
  EXPECT_EQ(rec.State().done, 0);
  EXPECT_EQ(List()->rowCount(), 2);
  EXPECT_EQ(table->Running(), 1);
}

// After STOP the list stays empty until the poller has closed and copied the
// batch, then shows exactly "file.mot", however late that is; the window
// thread does not wait meanwhile.
TEST_F(TablePageTest, StopLoadsTheBatchOnceThePollerHasReleasedIt) {
  WriteRecords(Working(), 2);
  Make();
  Choose("1");
  table->Begin();
  PollerSteps(5);
  table->OnTick();

  Find<QPushButton>("button1004")->click();
  EXPECT_TRUE(sim.ctx.recording.State().stopRequested);
  const auto t0 = std::chrono::steady_clock::now();
  // The window tick returns in under 100 ms even though the stop has not been carried out; the
  // page only marks that it waits for it.
  table->OnTick();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "Stop!");
  EXPECT_EQ(table->Running(), 0);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(sim.ctx.chart.SampleCount, 2);  // unchanged until the batch is final
  EXPECT_TRUE(table->WaitingForStop());

  QCoreApplication::processEvents();
  std::this_thread::sleep_for(200ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(List()->rowCount(), 0);  // the poller (on another page) has not carried it out yet

  PollerSteps(1);  // Monitor shown again: the stop is carried out
  ASSERT_TRUE(Eventually([&] { return !table->WaitingForStop(); }));
  ASSERT_EQ(List()->rowCount(), 5);
  EXPECT_EQ(sim.ctx.chart.SampleCount, 5);
  ASSERT_EQ(test::DatedFiles(sim.dir.path()).size(), 1u);
  // The dated copy holds the same bytes as the working file.
  EXPECT_EQ(test::ReadAll(test::DatedFiles(sim.dir.path())[0]), test::ReadAll(Working()));

  table->OnTick();  // idle: nothing more
  EXPECT_EQ(List()->rowCount(), 5);
}

TEST_F(TablePageTest, StopBetweenBatchesEndsAtOnceAndShowsTheLastBatch) {
  Make();
  Choose("1");
  table->Begin();
  PollerSteps(10);
  ASSERT_EQ(sim.ctx.recording.State().done, 1);
  // The batch is already done, so the stop needs no poller step and Busy is false at once.
  table->Stop();  // before the page restarted the next batch
  table->OnTick();
  EXPECT_EQ(table->Running(), 0);
  EXPECT_EQ(Find<QLabel>("static1006")->text(), "Stop!");
  EXPECT_FALSE(sim.ctx.recording.Busy());
  ASSERT_TRUE(Eventually([&] { return List()->rowCount() == 9; }));
  EXPECT_EQ(WorkingRecords(), 9u);
}

TEST_F(TablePageTest, FileButtonsReportTheirFailuresAndLoadTheChosenFile) {
  Make();
  table->Begin();
  PollerSteps(1);  // a batch is running
  Find<QPushButton>("button1007")->click();
  // SAVE-DATA refuses with "Wait For !" while a batch is running.
  EXPECT_EQ(sim.notifier.LastMessage(), "Wait For !");

  // STOP pressed while nothing records leaves SAVE-DATA usable.
  table->Stop();
  PollerSteps(1);
  table->OnTick();
  // Nothing is recording now, so this STOP must leave SAVE-DATA usable.
  table->Stop();
  sim.notifier.Clear();
  Find<QPushButton>("button1007")->click();
  EXPECT_TRUE(sim.notifier.Messages().empty());
  EXPECT_EQ(sim.notifier.Questions().size(), 1u);
  // The copy is made a second after the Yes, by a timer: the click returns at once.
  EXPECT_TRUE(table->SavePending());
  EXPECT_TRUE(test::DatedFiles(sim.dir.path()).size() == 1u);  // the stopped batch's own copy
  ASSERT_TRUE(Eventually([&] { return !table->SavePending(); }));
  EXPECT_EQ(test::DatedFiles(sim.dir.path()).size(), 2u);

  sim.notifier.Clear();
  sim.notifier.SetOpenFileAnswer((sim.dir.path() / "nothing.dat").string());
  Find<QPushButton>("button1005")->click();
  EXPECT_EQ(sim.notifier.Messages(), std::vector<std::string>{"Not File !\n" + (sim.dir.path() / "nothing.dat").string() +
                                                              ": No such file or directory."});
  EXPECT_EQ(sim.notifier.OpenDialogs(), 1);

  sim.notifier.Clear();
  WriteRecords(sim.dir.path() / "2024-3-7-9-5-30.dat", 250);
  sim.notifier.SetOpenFileAnswer((sim.dir.path() / "2024-3-7-9-5-30.dat").string());
  const auto t0 = std::chrono::steady_clock::now();
  Find<QPushButton>("button1005")->click();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);  // no stop to wait for
  EXPECT_TRUE(sim.notifier.Messages().empty());
  // A 250-record file fills only 200 rows and 200 chart samples, while all 250 records are copied
  // into the working file.
  EXPECT_EQ(List()->rowCount(), 200);
  EXPECT_EQ(sim.ctx.chart.SampleCount, 200);
  EXPECT_EQ(std::filesystem::file_size(Working()), 250u * kSampleRecordSize);
}

// After LOAD-DATA the working file is that recording: the CSV is suggested
// under its name and dated by it, and each file action says what it wrote.
TEST_F(TablePageTest, FileActionsSayWhatTheyWroteUnderTheRecordingsName) {
  Make();
  const auto chosen = sim.dir.path() / "2024-3-7-10-21-0.dat";
  WriteRecords(chosen, 12);
  sim.notifier.SetOpenFileAnswer(chosen.string());
  Find<QPushButton>("button1005")->click();
  // The note names the chosen file, and the chart takes its name without the extension.
  EXPECT_EQ(sim.ctx.recording.Note(), "Loaded " + chosen.string());
  EXPECT_EQ(sim.ctx.chart.Name, "2024-3-7-10-21-0");

  const auto csv = sim.dir.path() / "picked.csv";
  sim.notifier.SetSaveFileAnswer(csv.string());
  Find<QPushButton>("button1008")->click();
  EXPECT_EQ(sim.notifier.SaveSuggestions(), std::vector<std::string>{(sim.dir.path() / "2024-3-7-10-21-0.csv").string()});
  EXPECT_EQ(sim.ctx.recording.Note(), "Exported " + csv.string());
  const Bytes b = test::ReadAll(csv);
  // The row's date comes from the file name and its time of day from the record, so the first
  // record gives 2024-03-07T10:20:00.000.
  EXPECT_NE(std::string(b.begin(), b.end()).find("\n2024-03-07T10:20:00.000,0,"), std::string::npos);

  Find<QPushButton>("button1007")->click();
  ASSERT_TRUE(Eventually([&] { return !table->SavePending(); }));
  std::vector<std::filesystem::path> made = test::DatedFiles(sim.dir.path());
  // Removes the loaded file, so only the new dated copy remains to be checked.
  std::erase(made, chosen);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(sim.ctx.recording.Note(), "Saved " + made[0].string());
  EXPECT_EQ(sim.ctx.chart.Name, made[0].stem().string());
  EXPECT_TRUE(sim.notifier.Messages().empty()) << sim.notifier.LastMessage();
}

}  // namespace
}  // namespace zepra

namespace zepra {
namespace {

// The CSV of a crafted recording that crosses midnight holds, per row, the
// Table page's texts for the same record.
TEST(TableExport, CsvRowsHoldTheTablesTexts) {
  test::SimBench sim;
  // The hour, minute and second take one byte each, and the six values after them take two bytes
  // each, high byte first.
  const auto record = [](int h, int m, int s, int ms, int rpm, int volts, int amps, int ct, int mt) {
    SampleRecordBytes r{};
    const int words[] = {ms, rpm, volts, amps, ct, mt};
    r[0] = std::uint8_t(h), r[1] = std::uint8_t(m), r[2] = std::uint8_t(s);
    for (int i = 0; i < 6; ++i) r[std::size_t(3 + 2 * i)] = std::uint8_t(words[i] >> 8), r[std::size_t(4 + 2 * i)] = std::uint8_t(words[i]);
    return r;
  };
  const SampleRecordBytes records[] = {
      record(23, 59, 59, 900, 7, 485, 0xFF9C, 0xFFEC, 0x7FFF),  // -10.0 A, -2 'C, not-available mark
      record(0, 0, 0, 100, 12345, 1000, 1234, 255, 0),
      record(0, 0, 1, 5, 0, 0, 0, 0, 0),
  };
  {
    std::ofstream out(sim.dir.path() / kWorkingFileName, std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  }
  // Built after the working file has been written, so the constructor loads these three records.
  TablePage table(sim.ctx);
  auto* list = table.findChild<QTableWidget*>("list1000");
  ASSERT_EQ(list->rowCount(), 3);

  const auto csv = sim.dir.path() / "out.csv";
  sim.notifier.SetSaveFileAnswer(csv.string());
  table.findChild<QPushButton*>("button1008")->click();
  EXPECT_TRUE(sim.notifier.Messages().empty()) << sim.notifier.LastMessage();
  ASSERT_EQ(sim.notifier.SaveSuggestions().size(), 1u);
  // Named after the recording the working file holds (here: when it was written).
  EXPECT_TRUE(TimeOfDatedName(sim.ctx.chart.Name + ".dat")) << sim.ctx.chart.Name;
  EXPECT_EQ(sim.notifier.SaveSuggestions()[0], (sim.dir.path() / (sim.ctx.chart.Name + ".csv")).string());
  EXPECT_EQ(sim.ctx.recording.Note(), "Exported " + csv.string());

  std::ifstream in(csv);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Time,Elapsed(ms),Rotate(RPM),Voltage(V),Current(A),C/T(°C),M/T(°C)");
  // Counted from the first record across midnight: 23:59:59.900 to 00:00:00.100 is 200 ms, and to
  // 00:00:01.005 is 1105 ms.
  const long long elapsed[] = {0, 200, 1105};
  for (int r = 0; r < 3; ++r) {
    std::vector<std::string> cells;
    std::stringstream ss(lines[std::size_t(r + 1)]);
    for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
    ASSERT_EQ(cells.size(), 7u) << lines[std::size_t(r + 1)];
    // Time of day as the Table shows it, after a date.
    EXPECT_EQ(cells[0].substr(11), list->item(r, 0)->text().toStdString());
    EXPECT_EQ(cells[1], std::to_string(elapsed[r]));
    // The CSV has an Elapsed column at index 1, so table column c is compared with CSV column c +
    // 1; the table's texts are trimmed of their padding.
    for (int c = 1; c <= 5; ++c)
      EXPECT_EQ(cells[std::size_t(c + 1)], list->item(r, c)->text().trimmed().toStdString()) << r << "," << c;
  }
  // The first record lies a day before the others.
  EXPECT_NE(lines[1].substr(0, 10), lines[2].substr(0, 10));
  EXPECT_EQ(lines[2].substr(0, 10), lines[3].substr(0, 10));
}

}  // namespace
}  // namespace zepra
