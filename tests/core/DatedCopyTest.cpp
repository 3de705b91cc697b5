/*
 * Tests that copying the working file leaves one dated copy beside it with the same bytes, under a
 * name that begins with the current year and month, and leaves the working file unchanged. Two
 * copies taken within one second are both kept. A missing working file and an empty one each
 * produce no copy. A stop request cuts a long wait short but the copy is still made. The fixture
 * gives each test a temporary folder and its own stop source, and Copy hands both, with an
 * optional wait, to CopyWorkingFileToDated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <algorithm>

#include "core/DatedCopy.h"
#include "core/SampleRecord.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::ReadAll;
using test::WriteAll;
using test::DatedFiles;

using namespace std::chrono_literals;

// Each byte is 7 more than the one before, wrapping at 256, so different seeds give different
// contents; seed 2 and n 3 give 2, 9, 16.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class DatedCopyTest : public ::testing::Test {
 protected:
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  // The wait defaults to 0ms so that only the stop test pauses.
  DatedCopyResult Copy(std::chrono::milliseconds wait = 0ms) {
    return CopyWorkingFileToDated(dir.path(), stop.get_token(), wait);
  }
  test::TempDir dir;
  std::stop_source stop;
};

TEST_F(DatedCopyTest, CopiesWholeFileUnderItsDatedName) {
  // 64 and 128 are not multiples of the 15-byte record, so the copy must take every byte and not
  // trim the file to whole records.
  for (std::size_t size : {15u, 64u, 128u, 199u * 15u}) {
    // Copies left by the previous size are removed so that exactly one dated file is expected each
    // time.
    for (const auto& d : DatedFiles(dir.path())) std::filesystem::remove(d);
    const Bytes data = Pattern(size, std::uint8_t(size));
    WriteAll(Working(), data);
    // The time is read before the copy so that the year and month in the name can be checked
    // against it.
    const LocalTimeMs before = NowLocal();
    const DatedCopyResult r = Copy();
    ASSERT_EQ(r.outcome, CopyOutcome::Copied);
    const auto dated = DatedFiles(dir.path());
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0], r.path);
    EXPECT_EQ(ReadAll(dated[0]), data) << size;
    // year-month-day-hour-minute-second, no leading zeros
    const std::string name = dated[0].filename().string();
    // rfind with position 0 returns 0 only when the name starts with the prefix; March 2024 gives
    // the prefix "2024-3-".
    EXPECT_EQ(name.rfind(std::to_string(before.year) + "-" + std::to_string(before.month) + "-", 0), 0u) << name;
    EXPECT_EQ(ReadAll(Working()), data);
  }
}

// The two copies are told apart by size, so the test does not rely on the order in which
// DatedFiles lists them.
TEST_F(DatedCopyTest, SameSecondKeepsBothCopies) {
  WriteAll(Working(), Pattern(100, 1));
  ASSERT_EQ(Copy().outcome, CopyOutcome::Copied);
  WriteAll(Working(), Pattern(30, 2));
  ASSERT_EQ(Copy().outcome, CopyOutcome::Copied);
  auto dated = DatedFiles(dir.path());
  ASSERT_EQ(dated.size(), 2u);
  std::vector<Bytes> contents{ReadAll(dated[0]), ReadAll(dated[1])};
  std::sort(contents.begin(), contents.end(), [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
  EXPECT_EQ(contents[0], Pattern(30, 2));
  EXPECT_EQ(contents[1], Pattern(100, 1));
}

TEST_F(DatedCopyTest, NothingWithoutAWorkingFileOrRecords) {
  EXPECT_EQ(Copy().outcome, CopyOutcome::NoWorkingFile);
  // A zero-length working file counts as having no records and reports Empty rather than
  // NoWorkingFile.
  WriteAll(Working(), {});
  EXPECT_EQ(Copy().outcome, CopyOutcome::Empty);
  EXPECT_TRUE(DatedFiles(dir.path()).empty());
}

TEST_F(DatedCopyTest, StopCutsTheWaitButNotTheCopy) {
  WriteAll(Working(), Pattern(60, 5));
  // After 50ms this thread requests a stop, which must end the 10s wait well within a second.
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Copy(10s).outcome, CopyOutcome::Copied);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  stopper.join();
  ASSERT_EQ(DatedFiles(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace zepra
