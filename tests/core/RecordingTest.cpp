/*
 * Tests the recording workflow: turning a typed duration into a batch size and interval, arming
 * and stopping a batch in RecordingControl, formatting sample rows, loading the working file into
 * the chart history, waiting for a stopped batch to release the file, and the Save and Load
 * actions. Local helpers build 15-byte records and read or write raw files. The WorkingFile
 * fixture gives each test a temporary folder and a ChartHistory; FileActions adds a
 * RecordingControl and a RecordingNotifier, which records messages and questions and gives
 * scripted answers.
 */
#include "core/Recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <thread>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::DatedFiles;

using namespace std::chrono_literals;

// Bytes 0 to 2 hold hour, minute and second; each later field is 16 bits, high byte first, at
// offsets 3 (ms), 5 (rpm), 7, 9, 11 and 13, so -100 is stored as 0xFF 0x9C.
SampleRecordBytes Record(int h, int m, int s, int ms, int rpm, int volts, int amps, int ct, int mt) {
  const auto put = [](SampleRecordBytes& r, std::size_t at, int v) {
    r[at] = std::uint8_t((v >> 8) & 0xFF);
    r[at + 1] = std::uint8_t(v & 0xFF);
  };
  SampleRecordBytes r{};
  r[0] = std::uint8_t(h);
  r[1] = std::uint8_t(m);
  r[2] = std::uint8_t(s);
  put(r, 3, ms);
  put(r, 5, rpm);
  put(r, 7, volts);
  put(r, 9, amps);
  put(r, 11, ct);
  put(r, 13, mt);
  return r;
}

// Joins the records end to end, in the order given, into one string of raw bytes.
std::string Bytes(const std::vector<SampleRecordBytes>& records) {
  std::string out;
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  // trunc makes each call replace the whole file rather than add to it.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RecordingPlan, DurationTextsGiveTheBatchSizeAndInterval) {
  struct Case {
    const wchar_t* text;
    int remaining;  // 0: refused
    int interval;
  };
  // Up to 20 seconds a batch holds ten records per second with interval 2; above that it is capped
  // at 200 records and the interval fits 5 × seconds − 100, so 30 gives 50 and 600 gives 2900.
  // Text is read with its base: "0x1E" is 30, and "  010" is octal 8, giving 80 records. Leading
  // spaces, a plus sign and trailing text such as "s" are accepted; zero, negatives, no leading
  // digit and the large values listed are refused.
  const Case cases[] = {
      {L"5", 50, 2},       {L"10", 100, 2},       {L"20", 200, 2},       {L"21", 200, 5},
      {L"30", 200, 50},    {L"60", 200, 200},     {L"300", 200, 1400},   {L"600", 200, 2900},
      {L"1800", 200, 8900}, {L"1", 10, 2},        {L"0x1E", 200, 50},    {L"60s", 200, 200},
      {L"  010", 80, 2},   {L"+5", 50, 2},        {L"0", 0, 0},          {L"", 0, 0},
      {L"abc", 0, 0},      {L"s60", 0, 0},        {L"-5", 0, 0},         {L"2147484", 0, 0},
      {L"99999999999999999999", 0, 0},
  };
  for (const Case& c : cases) {
    // The wide test text is ASCII, so copying each character into a narrow string gives a readable
    // trace.
    SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
    const auto plan = PlanRecording(ParseDurationSeconds(c.text));
    if (c.remaining == 0) {
      EXPECT_FALSE(plan.has_value());
      continue;
    }
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->remaining, c.remaining);
    EXPECT_EQ(plan->interval, c.interval);
  }
}

TEST(RecordingPlan, BeginArmsABatchAndStopRequestsItsEnd) {
  RecordingControl rec;
  // Stop and done are set beforehand to show that StartRecording clears them.
  rec.RecordStop = 1;
  rec.RecordDone = 2;
  StartRecording(rec, {200, 50});
  EXPECT_EQ(rec.RecordRemaining, 200);
  EXPECT_EQ(rec.RecordCount, 200);
  EXPECT_EQ(rec.RecordInterval, 50);
  EXPECT_EQ(rec.RecordOpenPending, 1);
  EXPECT_EQ(rec.RecordActive, 1);
  EXPECT_EQ(rec.RecordStop, 0);
  EXPECT_EQ(rec.RecordDone, 0);

  // A stop sets remaining to 2 rather than 0, and sets done to 2 as well as stop to 1.
  RequestStop(rec);
  EXPECT_EQ(rec.RecordRemaining, 2);
  EXPECT_EQ(rec.RecordStop, 1);
  EXPECT_EQ(rec.RecordDone, 2);
}

TEST(RecordingRows, LiveAndLoadedRowsDifferOnlyInTheFlag) {
  // Raw 0x7FFF shows as 3276.7 and -100 as -10.0, so voltage and current are in tenths; -15 shows
  // as "-1" and 600 as "60", so temperatures are whole tenths with the fraction dropped; 150 rpm
  // is padded to " 150".
  const auto r = Record(9, 5, 30, 45, 150, 0x7FFF, -100, -15, 600);
  const RowTexts live = LiveRowTexts(r);
  const RowTexts expected = {"09:05:30.045", " 150", "3276.7", "-10.0", "-1", "60", "1"};
  EXPECT_EQ(live, expected);
  RowTexts loaded = LoadedRowTexts(DecodeSampleRecord(r));
  // The loaded row pads the flag to width 4, while the live row does not; that column is the only
  // difference.
  EXPECT_EQ(loaded[6], "   1");
  loaded[6] = "1";
  EXPECT_EQ(loaded, expected);
}

class WorkingFile : public testing::Test {
 protected:
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  test::TempDir dir;
  ChartHistory chart;
};

TEST_F(WorkingFile, LengthDecidesTheRecordCount) {
  struct Case {
    std::size_t bytes;
    int records;
  };
  const std::vector<SampleRecordBytes> many(250, Record(10, 0, 0, 0, 1, 2, 3, 4, 5));
  const std::string all = Bytes(many);
  // The count is the length divided by 15, rounded down and capped at 200: 14 gives 0, 31 gives 2,
  // and 3750 bytes (250 records) gives 200. An empty file still counts as opened.
  for (const Case c : {Case{0, 0}, Case{14, 0}, Case{31, 2}, Case{15 * 199, 199}, Case{all.size(), 200}}) {
    SCOPED_TRACE(c.bytes);
    // SampleCount is set to 77 before each load to show that the load overwrites it, even with 0.
    chart.SampleCount = 77;
    WriteFile(Working(), all.substr(0, c.bytes));
    const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
    EXPECT_TRUE(loaded.opened);
    EXPECT_EQ(int(loaded.rows.size()), c.records);
    EXPECT_EQ(chart.SampleCount, c.records);
  }
}

TEST_F(WorkingFile, FieldsFillTextsAndSlots) {
  // 0xFF9C is -100, 0xFFF1 is -15 and 0xFFFF - 254 is -255, which shows as "-25".
  WriteFile(Working(), Bytes({Record(10, 59, 59, 900, 3000, 0x7FFF, 0xFF9C, 0xFFF1, 0xFFFF - 254),
                              Record(11, 0, 0, 100, 1500, 485, 27, 9, 604)}));
  const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
  ASSERT_EQ(loaded.rows.size(), 2u);
  const RowTexts first = {"10:59:59.900", "3000", "3276.7", "-10.0", "-1", "-25", "   1"};
  EXPECT_EQ(loaded.rows[0], first);
  const RowTexts second = {"11:00:00.100", "1500", "48.5", "2.7", "0", "60", "   1"};
  EXPECT_EQ(loaded.rows[1], second);

  // Chart times count from the first record: 10:59:59.900 to 11:00:00.100 is 200ms.
  EXPECT_EQ(chart.TimeMs[0], 0);
  EXPECT_EQ(chart.TimeMs[1], 200);
  EXPECT_EQ(chart.Rpm[0], 3000);
  // The chart keeps whole units: 3276.7 V becomes 3276, and 48.5 becomes 48.
  EXPECT_EQ(chart.Volts[0], 3276);
  EXPECT_EQ(chart.Amps[0], -10);
  EXPECT_EQ(chart.CtDeg[0], -1);
  EXPECT_EQ(chart.MtDeg[0], -25);
  EXPECT_EQ(chart.Volts[1], 48);
  EXPECT_EQ(chart.Amps[1], 2);
  EXPECT_EQ(chart.CtDeg[1], 0);
  EXPECT_EQ(chart.MtDeg[1], 60);
}

TEST_F(WorkingFile, ElapsedTimeKeepsCountingAcrossMidnight) {
  // The second record's clock time is earlier than the first's, so a day is added: 23:59:59.500 to
  // 00:00:00.300 is 800ms, and the third record is 1000ms after that.
  WriteFile(Working(), Bytes({Record(23, 59, 59, 500, 0, 0, 0, 0, 0), Record(0, 0, 0, 300, 0, 0, 0, 0, 0),
                              Record(0, 0, 1, 300, 0, 0, 0, 0, 0)}));
  LoadWorkingFile(dir.path(), chart);
  ASSERT_EQ(chart.SampleCount, 3);
  EXPECT_EQ(chart.TimeMs[1], 800);
  EXPECT_EQ(chart.TimeMs[2], 1800);
}

TEST_F(WorkingFile, UnreadableFileLeavesTheChartAsItWas) {
  chart.SampleCount = 5;
  chart.Rpm[0] = 42;
  EXPECT_FALSE(LoadWorkingFile(dir.path(), chart).opened);  // no file at all

  WriteFile(Working(), Bytes({Record(1, 2, 3, 4, 5, 6, 7, 8, 9)}));
  // Even a read-only handle held by another LockedFile makes the load refuse the file.
  LockedFile batch = LockedFile::Open(Working(), LockedFile::Mode::Read);  // as the poller holds it
  ASSERT_TRUE(batch.IsOpen());
  const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
  EXPECT_FALSE(loaded.opened);
  EXPECT_TRUE(loaded.rows.empty());
  // A refused load leaves every chart value as it was, including the count.
  EXPECT_EQ(chart.SampleCount, 5);
  EXPECT_EQ(chart.Rpm[0], 42);
}

TEST_F(WorkingFile, WaitAfterStopReturnsOnceThePollersCopyLetsGo) {
  RecordingControl rec;
  WriteFile(Working(), Bytes({Record(1, 2, 3, 4, 5, 6, 7, 8, 9)}));
  // It is held through a unique_ptr so that the lambda can close it from another thread while this
  // scope still owns it.
  auto copy = std::make_unique<LockedFile>(LockedFile::Open(Working(), LockedFile::Mode::Read));
  ASSERT_TRUE(copy->IsOpen());

  // Stop not carried out: no waiting beyond the settle time.
  rec.RecordStop = 1;
  rec.RecordActive = 1;
  const auto t0 = std::chrono::steady_clock::now();
  // With a stop requested but the batch still active, the wait ends without using its 5s limit.
  WaitForStoppedBatch(rec, dir.path(), 0ms, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // Stop carried out, the dated copy still holds the file: wait until it is free.
  rec.RecordStop = 0;
  rec.RecordActive = 0;
  // The holder closes the file after 300ms; the wait must last until then, which the successful
  // load that follows confirms.
  std::thread poller([&] {
    std::this_thread::sleep_for(300ms);
    copy->Close();
  });
  WaitForStoppedBatch(rec, dir.path(), 0ms, 10s);
  EXPECT_TRUE(LoadWorkingFile(dir.path(), chart).opened);
  poller.join();
}

class FileActions : public WorkingFile {
 protected:
  RecordingControl rec;
  RecordingNotifier notifier;
};

// The running-batch check comes before the working-file check, and neither case asks a question.
TEST_F(FileActions, SaveRefusesWhileABatchRunsOrWithoutAWorkingFile) {
  rec.RecordRemaining = 2;  // a STOP that has not been carried out
  EXPECT_FALSE(SaveData(rec, dir.path(), notifier, 0ms));
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Wait For !"});

  rec.RecordRemaining = 0;
  notifier.Clear();
  EXPECT_FALSE(SaveData(rec, dir.path(), notifier, 0ms));
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Not File !"});
  EXPECT_TRUE(notifier.Questions().empty());
}

TEST_F(FileActions, SaveAsksAndCopiesToADatedFile) {
  const std::string bytes = Bytes(std::vector<SampleRecordBytes>(9, Record(1, 2, 3, 4, 5, 6, 7, 8, 9)));
  WriteFile(Working(), bytes);

  // Answering no returns false and leaves no dated copy; answering yes copies the file byte for
  // byte and leaves the working file as it was.
  notifier.SetAnswerYes(false);
  EXPECT_FALSE(SaveData(rec, dir.path(), notifier, 0ms));
  EXPECT_EQ(notifier.Questions(), std::vector<std::string>{"ZepRA: Save File ?"});
  EXPECT_TRUE(DatedFiles(dir.path()).empty());

  notifier.SetAnswerYes(true);
  EXPECT_TRUE(SaveData(rec, dir.path(), notifier, 0ms));
  const auto dated = DatedFiles(dir.path());
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(ReadFile(dated[0]), bytes);
  EXPECT_EQ(ReadFile(Working()), bytes);
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(FileActions, SaveReportsADatedFileThatCannotBeCreated) {
  WriteFile(Working(), Bytes({Record(1, 2, 3, 4, 5, 6, 7, 8, 9)}));
  // Folders under every name the next seconds can produce: creating the copy must fail.
  const auto now = std::chrono::system_clock::now();
  for (int s = 0; s < 5; ++s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm tm{};
    localtime_r(&t, &tm);
    const LocalTimeMs lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    std::filesystem::create_directories(dir.path() / DatedFileName(lt));
  }
  EXPECT_FALSE(SaveData(rec, dir.path(), notifier, 0ms));
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Not Open File !"});
}

TEST_F(FileActions, LoadReplacesTheWorkingFileOnlyWhenItCan) {
  const std::string old = Bytes({Record(1, 1, 1, 1, 1, 1, 1, 1, 1)});
  const std::string chosen = Bytes({Record(2, 2, 2, 2, 2, 2, 2, 2, 2), Record(3, 3, 3, 3, 3, 3, 3, 3, 3)});
  WriteFile(Working(), old);
  WriteFile(dir.path() / "2024-3-7-9-5-30.dat", chosen);

  // Cancelling the file dialog returns false without any message.
  notifier.SetOpenFileAnswer(std::nullopt);  // cancelled
  EXPECT_FALSE(LoadData(dir.path(), notifier));
  EXPECT_TRUE(notifier.Messages().empty());

  // A missing file and a folder are both refused with "Not File !", and the working file keeps its
  // old bytes.
  for (const auto& bad : {dir.path() / "missing.dat", dir.path()}) {
    notifier.Clear();
    notifier.SetOpenFileAnswer(bad.string());
    EXPECT_FALSE(LoadData(dir.path(), notifier));
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Not File !"});
    EXPECT_EQ(ReadFile(Working()), old);
  }

  notifier.Clear();
  notifier.SetOpenFileAnswer((dir.path() / "2024-3-7-9-5-30.dat").string());
  {
    // The working file is held open for writing until the end of this block, so replacing it fails
    // with "Not Open File !".
    LockedFile batch = LockedFile::Open(Working(), LockedFile::Mode::Write);  // a running batch
    ASSERT_TRUE(batch.IsOpen());
    ASSERT_TRUE(batch.Write(std::span(reinterpret_cast<const std::uint8_t*>(old.data()), old.size())));
    EXPECT_FALSE(LoadData(dir.path(), notifier));
    EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Not Open File !"});
  }
  EXPECT_EQ(ReadFile(Working()), old);

  notifier.Clear();
  // Once the writer has closed the file at the end of the block, the chosen recording replaces the
  // working file.
  EXPECT_TRUE(LoadData(dir.path(), notifier));
  EXPECT_TRUE(notifier.Messages().empty());
  EXPECT_EQ(ReadFile(Working()), chosen);
}

}  // namespace
}  // namespace zepra
