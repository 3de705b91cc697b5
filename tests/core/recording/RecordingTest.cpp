/*
 * Tests the recording helpers: duration texts turned into a batch plan, record bytes turned into
 * row texts, the working file loaded into rows and a ChartHistory, and the save and load actions
 * that copy recordings and report through a notifier. Records are built field by field with
 * Record, joined with Bytes and written straight to disk, so each test sets the exact bytes that
 * get read. The WorkingFile fixture gives a temporary directory and a chart. FileActions adds a
 * RecordingControl and a RecordingNotifier, whose logged messages and questions the tests check
 * and whose preset answers they set.
 */
#include "core/recording/Recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <climits>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::DatedFiles;

using namespace std::chrono_literals;

// Builds one record: byte 0 hour, 1 minute, 2 second, then six big-endian 16-bit fields from byte
// 3 (millisecond, rpm, volts, amps, C/T, M/T), 15 bytes in all; the zero-initialised array leaves
// no stray bytes.
SampleRecordBytes Record(int h, int m, int s, int ms, int rpm, int volts, int amps, int ct, int mt) {
  // Masking makes negative values come out in two's complement, so -100 gives 0xFF then 0x9C, the
  // same bytes as passing 0xFF9C.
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

// Concatenates records in order with nothing between them, so the length is always 15 bytes per
// record.
std::string Bytes(const std::vector<SampleRecordBytes>& records) {
  std::string out;
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

// Truncating lets a shorter write fully replace earlier content; the temporary stream closes at
// the end of the statement, so the bytes are on disk before the next load.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Up to 20 seconds the batch holds ten records per second at interval 2 ("5" gives 50, "1" gives
// 10); beyond that it stays at 200 and the interval grows ("30" gives 50, "60" gives 200). Parsing
// takes hex ("0x1E" is 30), a trailing "s", leading spaces and a plus sign; it refuses zero, empty
// text, leading letters, negatives, and 2147484 and more.
TEST(RecordingPlan, DurationTextsGiveTheBatchSizeAndInterval) {
  struct Case {
    const wchar_t* text;
    // A remaining of 0 marks a text that must be refused; the interval is then not checked.
    int remaining;  // 0: refused
    int interval;
  };
  const Case cases[] = {
      {L"5", 50, 2},       {L"10", 100, 2},       {L"20", 200, 2},       {L"21", 200, 5},
      {L"30", 200, 50},    {L"60", 200, 200},     {L"300", 200, 1400},   {L"600", 200, 2900},
      {L"1800", 200, 8900}, {L"1", 10, 2},        {L"0x1E", 200, 50},    {L"60s", 200, 200},
      {L"  010", 80, 2},   {L"+5", 50, 2},        {L"0", 0, 0},          {L"", 0, 0},
      {L"abc", 0, 0},      {L"s60", 0, 0},        {L"-5", 0, 0},         {L"2147484", 0, 0},
      {L"99999999999999999999", 0, 0},
  };
  for (const Case& c : cases) {
    // The wide text is narrowed character by character, which is exact for these ASCII cases.
    SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
    // The parse result goes straight into the plan, so a refused text must yield an empty plan
    // through one step or the other.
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

// Shows the scaling: volts 0x7FFF (32767) give "3276.7", amps -100 give "-10.0", C/T -15 gives
// "-1", M/T 600 gives "60", and rpm 150 is padded to " 150".
TEST(RecordingRows, LiveAndLoadedRowsDifferOnlyInTheFlag) {
  const auto r = Record(9, 5, 30, 45, 150, 0x7FFF, -100, -15, 600);
  const RowTexts live = LiveRowTexts(r);
  const RowTexts expected = {"09:05:30.045", " 150", "3276.7", "-10.0", "-1", "60", "1"};
  EXPECT_EQ(live, expected);
  RowTexts loaded = LoadedRowTexts(DecodeSampleRecord(r));
  // Only the seventh text differs: a loaded row right-aligns it to four characters.
  EXPECT_EQ(loaded[6], "   1");
  loaded[6] = "1";
  EXPECT_EQ(loaded, expected);
}

class WorkingFile : public testing::Test {
 protected:
  // The file LoadWorkingFile reads from the directory it is given.
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  test::TempDir dir;
  ChartHistory chart;
};

// SampleCount is preset to 77 each round to show the load overwrites it, even with zero records.
TEST_F(WorkingFile, LengthDecidesTheRecordCount) {
  struct Case {
    std::size_t bytes;
    int records;
  };
  const std::vector<SampleRecordBytes> many(250, Record(10, 0, 0, 0, 1, 2, 3, 4, 5));
  const std::string all = Bytes(many);
  // 0 and 14 bytes hold no whole record; 31 bytes give 2 with one byte left over; 199 records give
  // 199; 250 records give only 200, so loading stops at 200.
  for (const Case c : {Case{0, 0}, Case{14, 0}, Case{31, 2}, Case{15 * 199, 199}, Case{all.size(), 200}}) {
    SCOPED_TRACE(c.bytes);
    chart.SampleCount = 77;
    WriteFile(Working(), all.substr(0, c.bytes));
    const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
    // A readable file counts as opened even when it holds no records.
    EXPECT_TRUE(loaded.opened);
    EXPECT_EQ(int(loaded.rows.size()), c.records);
    EXPECT_EQ(chart.SampleCount, c.records);
  }
}

// 0xFFF1 reads as -15 and 0xFFFF - 254 as -255, so signed fields show "-1" and "-25".
TEST_F(WorkingFile, FieldsFillTextsAndSlots) {
  WriteFile(Working(), Bytes({Record(10, 59, 59, 900, 3000, 0x7FFF, 0xFF9C, 0xFFF1, 0xFFFF - 254),
                              Record(11, 0, 0, 100, 1500, 485, 27, 9, 604)}));
  const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
  ASSERT_EQ(loaded.rows.size(), 2u);
  const RowTexts first = {"10:59:59.900", "3000", "3276.7", "-10.0", "-1", "-25", "   1"};
  EXPECT_EQ(loaded.rows[0], first);
  const RowTexts second = {"11:00:00.100", "1500", "48.5", "2.7", "0", "60", "   1"};
  EXPECT_EQ(loaded.rows[1], second);

  // TimeMs counts from the first record: 10:59:59.900 to 11:00:00.100 is 200 ms.
  EXPECT_EQ(chart.TimeMs[0], 0);
  EXPECT_EQ(chart.TimeMs[1], 200);
  EXPECT_EQ(chart.Rpm[0], 3000);
  // Chart slots drop the tenths: 3276.7 gives 3276, -10.0 gives -10, 48.5 gives 48 and 2.7 gives
  // 2.
  EXPECT_EQ(chart.Volts[0], 3276);
  EXPECT_EQ(chart.Amps[0], -10);
  EXPECT_EQ(chart.CtDeg[0], -1);
  EXPECT_EQ(chart.MtDeg[0], -25);
  EXPECT_EQ(chart.Volts[1], 48);
  EXPECT_EQ(chart.Amps[1], 2);
  EXPECT_EQ(chart.CtDeg[1], 0);
  EXPECT_EQ(chart.MtDeg[1], 60);
}

// A time earlier than the one before is taken as the next day: 23:59:59.500 to 00:00:00.300 adds
// 800 ms, and the next second makes 1800.
TEST_F(WorkingFile, ElapsedTimeKeepsCountingAcrossMidnight) {
  WriteFile(Working(), Bytes({Record(23, 59, 59, 500, 0, 0, 0, 0, 0), Record(0, 0, 0, 300, 0, 0, 0, 0, 0),
                              Record(0, 0, 1, 300, 0, 0, 0, 0, 0)}));
  LoadWorkingFile(dir.path(), chart);
  ASSERT_EQ(chart.SampleCount, 3);
  EXPECT_EQ(chart.TimeMs[1], 800);
  EXPECT_EQ(chart.TimeMs[2], 1800);
}

TEST_F(WorkingFile, UnreadableFileLeavesTheChartAsItWas) {
  // Preset values let the test tell an untouched chart from a reloaded one.
  chart.SampleCount = 5;
  chart.Rpm[0] = 42;
  EXPECT_FALSE(LoadWorkingFile(dir.path(), chart).opened);  // no file at all

  WriteFile(Working(), Bytes({Record(1, 2, 3, 4, 5, 6, 7, 8, 9)}));
  // While another handle holds the file for reading, the load must refuse it, return no rows and
  // leave the chart alone.
  LockedFile batch = LockedFile::Open(Working(), LockedFile::Mode::Read);  // as the poller holds it
  ASSERT_TRUE(batch.IsOpen());
  const LoadedRecording loaded = LoadWorkingFile(dir.path(), chart);
  EXPECT_FALSE(loaded.opened);
  EXPECT_TRUE(loaded.rows.empty());
  EXPECT_EQ(chart.SampleCount, 5);
  EXPECT_EQ(chart.Rpm[0], 42);
}

// Alternating 23:00 and 00:00 adds 1 hour on each step back and 23 on each step forward; for 50
// records that is 25 + 24 × 23 = 577 hours, 2077200000 ms.
TEST_F(WorkingFile, ClockSteppingBackAgainAndAgainNeitherOverflowsNorGoesNegative) {
  for (const int n : {50, 200}) {
    std::vector<SampleRecordBytes> records;
    for (int i = 0; i < n; ++i) records.push_back(Record(i % 2 ? 0 : 23, 0, 0, 0, 1, 1, 1, 1, 1));
    WriteFile(Working(), Bytes(records));
    LoadWorkingFile(dir.path(), chart);
    ASSERT_EQ(chart.SampleCount, n);
    // The elapsed times must never decrease, even once they reach INT_MAX.
    for (int i = 1; i < n; ++i) ASSERT_GE(chart.TimeMs[std::size_t(i)], chart.TimeMs[std::size_t(i - 1)]) << i;
    // 24 days and an hour; past what an int holds, the count stays at its largest.
    EXPECT_EQ(chart.TimeMs[std::size_t(n - 1)], n == 50 ? 2077200000 : INT_MAX);
  }
}

// A symbolic link to a valid recording is refused, and so is a FIFO, which must be refused without
// waiting for a writer.
TEST_F(WorkingFile, OnlyARegularFileIsRead) {
  WriteFile(dir.path() / "elsewhere", Bytes({Record(1, 2, 3, 4, 5, 6, 7, 8, 9)}));
  std::filesystem::create_symlink(dir.path() / "elsewhere", Working());
  EXPECT_FALSE(LoadWorkingFile(dir.path(), chart).opened);
  std::filesystem::remove(Working());
  ASSERT_EQ(::mkfifo(Working().c_str(), 0644), 0);
  EXPECT_FALSE(LoadWorkingFile(dir.path(), chart).opened);  // at once, not waiting for a writer
}

class FileActions : public WorkingFile {
 protected:
  RecordingControl rec;
  RecordingNotifier notifier;
};

// A running batch makes PrepareSave refuse with "Wait For !" before it looks at any file.
TEST_F(FileActions, SaveRefusesWhileABatchRunsOrWithoutRecords) {
  rec.Begin({50, 2});
  EXPECT_FALSE(PrepareSave(rec, dir.path(), notifier));
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Wait For !"});

  // A stop before the poller opened the batch ends the recording at once.
  rec.Stop();
  notifier.Clear();
  // With the recording stopped, the missing working file is reported with the system's reason.
  EXPECT_FALSE(PrepareSave(rec, dir.path(), notifier));
  EXPECT_EQ(notifier.Messages(),
            std::vector<std::string>{"Not File !\n" + Working().string() + ": No such file or directory."});

  // An empty working file gets one message and no question, and no dated copy is made.
  WriteFile(Working(), "");
  notifier.Clear();
  EXPECT_FALSE(PrepareSave(rec, dir.path(), notifier));
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.LastMessage().find("no records"), std::string::npos);
  EXPECT_TRUE(notifier.Questions().empty());
  EXPECT_TRUE(DatedFiles(dir.path()).empty());
}

// Answering no to the question copies nothing; each yes goes through PrepareSave then FinishSave
// and adds one dated copy of the full bytes.
TEST_F(FileActions, SaveAsksAndCopiesToADatedFileNeverReplacingOne) {
  const std::string bytes = Bytes(std::vector<SampleRecordBytes>(9, Record(1, 2, 3, 4, 5, 6, 7, 8, 9)));
  WriteFile(Working(), bytes);

  notifier.SetAnswerYes(false);
  EXPECT_FALSE(PrepareSave(rec, dir.path(), notifier));
  EXPECT_EQ(notifier.Questions(), std::vector<std::string>{"ZEPRA: Save File ?"});
  EXPECT_TRUE(DatedFiles(dir.path()).empty());

  notifier.SetAnswerYes(true);
  for (int i = 0; i < 3; ++i) {  // within a second or two: the names must not collide
    auto source = PrepareSave(rec, dir.path(), notifier);
    ASSERT_TRUE(source);
    EXPECT_TRUE(FinishSave(*source, dir.path(), notifier));
  }
  const auto dated = DatedFiles(dir.path());
  ASSERT_EQ(dated.size(), 3u);
  for (const auto& d : dated) EXPECT_EQ(ReadFile(d), bytes);
  // Saving copies, so the working file keeps its bytes.
  EXPECT_EQ(ReadFile(Working()), bytes);
  EXPECT_TRUE(notifier.Messages().empty());
}

// Both the plain file and the symbolic link at "_2" count as taken, so the new file gets "_3"; the
// link's target is not created, so an existing link is never written through.
TEST_F(FileActions, DatedNamesTakeASuffixAndLeaveExistingFilesAlone) {
  const LocalTimeMs t{2024, 3, 7, 9, 5, 30, 0};
  WriteFile(dir.path() / "2024-3-7-9-5-30.dat", "old");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "2024-3-7-9-5-30_2.dat");
  std::filesystem::path made;
  LockedFile f = CreateDatedFile(dir.path(), t, made);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(made.filename(), "2024-3-7-9-5-30_3.dat");
  EXPECT_EQ(ReadFile(dir.path() / "2024-3-7-9-5-30.dat"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "target"));
}

TEST_F(FileActions, LoadReplacesTheWorkingFileOnlyWhenItCan) {
  const std::string old = Bytes({Record(1, 1, 1, 1, 1, 1, 1, 1, 1)});
  const std::string chosen = Bytes({Record(2, 2, 2, 2, 2, 2, 2, 2, 2), Record(3, 3, 3, 3, 3, 3, 3, 3, 3)});
  WriteFile(Working(), old);
  WriteFile(dir.path() / "2024-3-7-9-5-30.dat", chosen);

  // A cancelled choice returns false and says nothing.
  notifier.SetOpenFileAnswer(std::nullopt);  // cancelled
  EXPECT_FALSE(LoadData(dir.path(), notifier));
  EXPECT_TRUE(notifier.Messages().empty());

  std::filesystem::create_symlink(dir.path() / "2024-3-7-9-5-30.dat", dir.path() / "link.dat");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.dat").c_str(), 0644), 0);
  // Missing file, directory, symbolic link and FIFO: each gives one message and leaves the working
  // file as it was.
  for (const auto& bad : {dir.path() / "missing.dat", dir.path(), dir.path() / "link.dat", dir.path() / "fifo.dat"}) {
    notifier.Clear();
    notifier.SetOpenFileAnswer(bad.string());
    EXPECT_FALSE(LoadData(dir.path(), notifier));
    // The words first, then which file and the system's reason.
    ASSERT_EQ(notifier.Messages().size(), 1u);
    const std::string told = notifier.LastMessage();
    EXPECT_EQ(told.rfind("Not File !\n" + bad.string() + ": ", 0), 0u) << told;
    // Longer than the prefix plus a full stop means the reason has at least one character.
    EXPECT_GT(told.size(), ("Not File !\n" + bad.string() + ": .").size()) << told;
    EXPECT_EQ(ReadFile(Working()), old);
  }

  notifier.Clear();
  notifier.SetOpenFileAnswer((dir.path() / "2024-3-7-9-5-30.dat").string());
  {
    // A write handle on the working file, as a running batch holds it, makes the load fail with
    // "Not Open File !" and "in use".
    LockedFile batch = LockedFile::Open(Working(), LockedFile::Mode::Write);  // a running batch
    ASSERT_TRUE(batch.IsOpen());
    ASSERT_TRUE(batch.Write(std::span(reinterpret_cast<const std::uint8_t*>(old.data()), old.size())));
    EXPECT_FALSE(LoadData(dir.path(), notifier));
    ASSERT_EQ(notifier.Messages().size(), 1u);
    EXPECT_EQ(notifier.LastMessage().rfind("Not Open File !\n", 0), 0u);
    EXPECT_NE(notifier.LastMessage().find("in use"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(Working()), old);

  // A file far larger than any recording is refused before anything is copied.
  notifier.Clear();
  {
    std::ofstream big(dir.path() / "big.dat", std::ios::binary);
    // Seeking to kMaxRecordingBytes and writing one byte makes a file one byte over the limit
    // without writing the rest.
    big.seekp(kMaxRecordingBytes);
    big.put('x');
  }
  notifier.SetOpenFileAnswer((dir.path() / "big.dat").string());
  EXPECT_FALSE(LoadData(dir.path(), notifier));
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.LastMessage().find("far more than any recording (1048576 bytes"), std::string::npos)
      << notifier.LastMessage();
  EXPECT_EQ(ReadFile(Working()), old);
  // The good recording is chosen again so the next LoadData copies it.
  notifier.SetOpenFileAnswer((dir.path() / "2024-3-7-9-5-30.dat").string());

  notifier.Clear();
  EXPECT_TRUE(LoadData(dir.path(), notifier));
  EXPECT_TRUE(notifier.Messages().empty());
  EXPECT_EQ(ReadFile(Working()), chosen);
}

// What is not a recording is refused before the working file is touched; a
// recording cut inside its last record still loads its whole records.
TEST_F(FileActions, LoadRefusesFilesThatAreNotRecordings) {
  const std::string old = Bytes({Record(1, 1, 1, 1, 1, 1, 1, 1, 1)});
  WriteFile(Working(), old);
  std::string random(3000, '\0');
  std::uint32_t x = 7;
  for (char& c : random) c = char((x = x * 1103515245 + 12345) >> 24);
  random[0] = char(122);  // "122:67:31", as such a file once showed
  // '{' is byte 123, so a JSON text fails at the hour of record 1; the random bytes fail on their
  // forced first byte; the third case fails at the minute of record 2.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"format\": \"zepra-configuration\"}\n", "record 1: the hour is 123 (0 to 23)"},
      {random, "record 1: the hour is 122 (0 to 23)"},
      {Bytes({Record(9, 0, 0, 0, 1, 1, 1, 1, 1), Record(9, 60, 0, 0, 1, 1, 1, 1, 1)}),
       "record 2: the minute is 60 (0 to 59)"},
  };
  for (const auto& [bytes, why] : cases) {
    WriteFile(dir.path() / "junk.dat", bytes);
    notifier.Clear();
    notifier.SetOpenFileAnswer((dir.path() / "junk.dat").string());
    EXPECT_FALSE(LoadData(dir.path(), notifier));
    ASSERT_EQ(notifier.Messages().size(), 1u);
    // The message gives the path, then why, and ends by saying nothing was loaded.
    EXPECT_EQ(notifier.LastMessage(), (dir.path() / "junk.dat").string() + " is not a recording: " + why +
                                          ".\nIt was not loaded.");
    EXPECT_EQ(ReadFile(Working()), old);
  }

  // Cutting 3 bytes leaves one whole record; the load succeeds and returns the chosen path through
  // the optional pointer.
  const std::string whole = Bytes({Record(9, 0, 0, 0, 1, 1, 1, 1, 1), Record(9, 0, 1, 0, 2, 2, 2, 2, 2)});
  WriteFile(dir.path() / "cut.dat", whole.substr(0, whole.size() - 3));
  notifier.Clear();
  notifier.SetOpenFileAnswer((dir.path() / "cut.dat").string());
  std::string loaded;
  EXPECT_TRUE(LoadData(dir.path(), notifier, &loaded));
  EXPECT_EQ(loaded, (dir.path() / "cut.dat").string());
  ChartHistory chart;
  EXPECT_EQ(LoadWorkingFile(dir.path(), chart).rows.size(), 1u);

  // Junk already in the working file is neither listed nor drawn.
  WriteFile(Working(), random);
  // The first bad record stops the load: no rows, SampleCount 0, and problem names the record and
  // field.
  const LoadedRecording junk = LoadWorkingFile(dir.path(), chart);
  EXPECT_TRUE(junk.rows.empty());
  EXPECT_EQ(chart.SampleCount, 0);
  EXPECT_EQ(junk.problem, "record 1: the hour is 122 (0 to 23)");
}

}  // namespace
}  // namespace zepra
