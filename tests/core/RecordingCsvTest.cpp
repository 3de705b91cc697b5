/*
 * Tests turning recorded samples into CSV text: a header, then one row per whole record with a
 * timestamp and the milliseconds elapsed since the first record. Rows are dated from the time the
 * recording finished, so records after midnight fall on the finishing day and earlier ones on the
 * day before. Dated file names are parsed back into a time, and exporting reports failures as text
 * prefixed with the path, with an empty string meaning success.
 */
#include "core/RecordingCsv.h"

#include <gtest/gtest.h>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Each record is kSampleRecordSize zero bytes with hour, minute and second in bytes 0 to 2 and 100
// in byte 6, the low byte of the speed.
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
  // Names hold year, month, day, hour, minute and second without leading zeros, followed by .dat;
  // a missing part, month 13 or an extra suffix is refused.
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
  // The date comes from the file name and the time from the record, written with leading zeros.
  EXPECT_NE(std::string(b.begin(), b.end()).find("\n2024-03-07T09:05:28.000,0,100,"), std::string::npos);
  EXPECT_EQ(ExportRecordingCsv(dir.path() / "none.dat", dir.path() / "y.csv"), (dir.path() / "none.dat").string() + ": not a recording file");
  EXPECT_EQ(ExportRecordingCsv(dir.path() / "2024-3-7-9-5-30.dat", dir.path() / "no" / "y.csv"),
            (dir.path() / "no" / "y.csv").string() + ": cannot be written: No such file or directory");
  EXPECT_EQ(CsvNameFor("/a/2024-3-7-9-5-30.dat"), "/a/2024-3-7-9-5-30.csv");
}

}  // namespace
}  // namespace zepra
