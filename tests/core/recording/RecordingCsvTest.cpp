#include "core/recording/RecordingCsv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

Bytes Records(std::initializer_list<std::array<int, 3>> times) {
  Bytes out;
  for (const auto& t : times) {
    Bytes r(kSampleRecordSize, 0);
    r[0] = std::uint8_t(t[0]), r[1] = std::uint8_t(t[1]), r[2] = std::uint8_t(t[2]);
    r[6] = 100;  // 100 rpm
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

TEST(RecordingCsv, DatesComeFromTheTimeTheRecordingWasFinished) {
  const LocalTimeMs newYear{2025, 1, 1, 0, 0, 3, 0};
  // Across midnight into a new year: the first record is on the last day of the old one.
  const std::string csv = RecordingCsv(Records({{23, 59, 58}, {0, 0, 1}}), newYear);
  EXPECT_EQ(csv,
            "Time,Elapsed(ms),Rotate(RPM),Voltage(V),Current(A),C/T(°C),M/T(°C)\n"
            "2024-12-31T23:59:58.000,0,100,0.0,0.0,0,0\n"
            "2025-01-01T00:00:01.000,3000,100,0.0,0.0,0,0\n");
  // A batch that ended before midnight and was copied just after it.
  const std::string late = RecordingCsv(Records({{23, 59, 50}}), newYear);
  EXPECT_NE(late.find("2024-12-31T23:59:50.000,0,"), std::string::npos);
  // No records, or a partial tail only: the header alone.
  EXPECT_EQ(RecordingCsv(Bytes(14, 1), newYear), "Time,Elapsed(ms),Rotate(RPM),Voltage(V),Current(A),C/T(°C),M/T(°C)\n");
}

TEST(RecordingCsv, DatedNamesAndFailures) {
  const auto t = TimeOfDatedName("2024-3-7-9-5-30.dat");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 2024);
  EXPECT_EQ(t->day, 7);
  EXPECT_EQ(t->second, 30);
  for (const char* bad : {"file.mot", "2024-3-7-9-5.dat", "2024-13-7-9-5-30.dat", "2024-3-7-9-5-30.dat.bak"})
    EXPECT_FALSE(TimeOfDatedName(bad)) << bad;

  test::TempDir dir;
  test::WriteAll(dir.path() / "2024-3-7-9-5-30.dat", Records({{9, 5, 28}}));
  EXPECT_EQ(ExportRecordingCsv(dir.path() / "2024-3-7-9-5-30.dat", dir.path() / "x.csv"), "");
  const Bytes b = test::ReadAll(dir.path() / "x.csv");
  EXPECT_NE(std::string(b.begin(), b.end()).find("\n2024-03-07T09:05:28.000,0,100,"), std::string::npos);
  EXPECT_EQ(ExportRecordingCsv(dir.path() / "2024-3-7-9-5-30.dat", dir.path() / "no" / "y.csv"),
            (dir.path() / "no" / "y.csv").string() + ": cannot be written: No such file or directory");
  EXPECT_EQ(CsvNameFor("/a/2024-3-7-9-5-30.dat"), "/a/2024-3-7-9-5-30.csv");
}

// A recording that cannot be read is told with the system's reason, never a guess.
TEST(RecordingCsv, ExportSaysWhyARecordingCannotBeRead) {
  test::TempDir dir;
  const auto real = dir.path() / "2024-3-7-9-5-30.dat";
  test::WriteAll(real, Records({{9, 5, 28}}));
  std::filesystem::create_symlink(real, dir.path() / "link.dat");
  std::filesystem::create_directory(dir.path() / "folder.dat");
  const auto held = dir.path() / "held.dat";
  test::WriteAll(held, Records({{9, 5, 28}}));
  LockedFile batch = LockedFile::Open(held, LockedFile::Mode::Keep);
  ASSERT_TRUE(batch.IsOpen());
  const std::pair<std::string, std::string> cases[] = {
      {"none.dat", "No such file or directory"},
      {"link.dat", "it is a symbolic link"},
      {"folder.dat", "it is not a regular file"},
      {"held.dat", "it is in use by a recording"},
  };
  for (const auto& [name, reason] : cases) {
    const auto csv = dir.path() / (name + ".csv");
    EXPECT_EQ(ExportRecordingCsv(dir.path() / name, csv), (dir.path() / name).string() + ": cannot be opened: " + reason);
    EXPECT_FALSE(std::filesystem::exists(csv)) << name;
  }
}

// Bytes whose time fields cannot be a time of day are no recording: the export
// names the record and the field and writes nothing.
TEST(RecordingCsv, FilesThatAreNotRecordingsAreRefused) {
  test::TempDir dir;
  const std::string json = "{\"format\":\"zepra-configuration\",\"version\":1}\n";
  Bytes random(4000);
  std::uint32_t x = 12345;
  for (auto& b : random) b = std::uint8_t((x = x * 1103515245 + 12345) >> 24);
  Bytes lateMinute = Records({{9, 0, 0}, {9, 0, 1}, {9, 0, 2}});
  lateMinute[2 * kSampleRecordSize + 1] = 67;
  Bytes badMs = Records({{9, 0, 0}});
  badMs[3] = 0x03, badMs[4] = 0xE8;  // 1000
  Bytes cutInHour = Records({{9, 0, 0}});
  cutInHour.push_back(24);  // a tail too short for a record, and still not an hour
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(json.begin(), json.end()), "record 1: the hour is 123 (0 to 23)"},
      {random, "record "},
      {lateMinute, "record 3: the minute is 67 (0 to 59)"},
      {badMs, "record 1: the millisecond is 1000 (0 to 999)"},
      {cutInHour, "record 2: the hour is 24 (0 to 23)"},
  };
  for (const auto& [bytes, why] : cases) {
    const auto dat = dir.path() / "x.dat";
    test::WriteAll(dat, bytes);
    const std::string e = ExportRecordingCsv(dat, dir.path() / "x.csv");
    EXPECT_EQ(e.rfind(dat.string() + ": not a recording: " + why, 0), 0u) << e;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.csv")) << why;
    EXPECT_EQ(RecordingProblem(bytes).rfind(why, 0), 0u) << why;
  }
  // A recording cut inside its last record still exports its whole records.
  Bytes cut = Records({{23, 59, 59}, {0, 0, 0}, {0, 0, 1}});
  cut.resize(cut.size() - 4);
  test::WriteAll(dir.path() / "2024-3-7-0-0-1.dat", cut);
  EXPECT_EQ(ExportRecordingCsv(dir.path() / "2024-3-7-0-0-1.dat", dir.path() / "cut.csv"), "");
  const Bytes out = test::ReadAll(dir.path() / "cut.csv");
  const std::string csv(out.begin(), out.end());
  EXPECT_NE(csv.find("\n2024-03-07T00:00:00.000,1000,100,"), std::string::npos) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

// The file is streamed block by block: rows across block edges and midnight
// come out as the whole-buffer conversion gives them.
TEST(RecordingCsv, StreamedExportMatchesTheWholeConversion) {
  test::TempDir dir;
  Bytes bytes;
  for (int i = 0; i < 9000; ++i) {  // a bit over two read blocks, crossing midnight on the way
    const int t = (23 * 3600 + 59 * 60) * 1000 + i * 17;
    const int tod = t % (24 * 3600 * 1000);
    Bytes r = Records({{tod / 3600000, tod / 60000 % 60, tod / 1000 % 60}});
    r[3] = std::uint8_t((tod % 1000) >> 8), r[4] = std::uint8_t(tod % 1000);
    r[8] = std::uint8_t(i);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  const auto dat = dir.path() / "2025-1-1-0-2-0.dat";
  test::WriteAll(dat, bytes);
  ASSERT_EQ(ExportRecordingCsv(dat, dir.path() / "big.csv"), "");
  const Bytes out = test::ReadAll(dir.path() / "big.csv");
  const std::string csv(out.begin(), out.end());
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 9001);
  EXPECT_EQ(csv.find("\n2024-12-31T23:59:00.000,0,100,"), csv.find('\n')) << csv.substr(0, 200);
  EXPECT_NE(csv.find("\n2025-01-01T00:01:32.983,152983,100,"), std::string::npos);
  EXPECT_EQ(csv, RecordingCsv(bytes, *TimeOfDatedName(dat.filename().string())));
}

}  // namespace
}  // namespace zepra
