#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/DatedCopy.h"
#include "core/SampleRecord.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::ReadAll;
using test::WriteAll;
using test::DatedFiles;

using namespace std::chrono_literals;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class DatedCopyTest : public ::testing::Test {
 protected:
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  test::TempDir dir;
  RecordingNotifier notifier;
  RecordingControl rc;
  std::stop_source stop;
};

TEST_F(DatedCopyTest, CopiesWholeFileUnderItsDatedName) {
  for (std::size_t size : {0u, 15u, 128u, 199u * 15u}) {
    for (const auto& d : DatedFiles(dir.path())) std::filesystem::remove(d);
    const Bytes data = Pattern(size, std::uint8_t(size));
    WriteAll(Working(), data);
    const LocalTimeMs before = NowLocal();
    ASSERT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::Copied);
    const auto dated = DatedFiles(dir.path());
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(ReadAll(dated[0]), data) << size;
    // year-month-day-hour-minute-second, no leading zeros
    const std::string name = dated[0].filename().string();
    EXPECT_EQ(name.rfind(std::to_string(before.year) + "-" + std::to_string(before.month) + "-", 0), 0u) << name;
    EXPECT_EQ(ReadAll(Working()), data);
  }
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(DatedCopyTest, SameSecondReplacesTheEarlierCopy) {
  WriteAll(Working(), Pattern(100, 1));
  ASSERT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::Copied);
  WriteAll(Working(), Pattern(30, 2));
  ASSERT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::Copied);
  const auto dated = DatedFiles(dir.path());
  if (dated.size() == 1u) {  // else a second went by between the copies
    EXPECT_EQ(ReadAll(dated[0]), Pattern(30, 2));
  }
}

TEST_F(DatedCopyTest, NothingWhileRemainingOrWithoutWorkingFile) {
  WriteAll(Working(), Pattern(15, 3));
  rc.RecordRemaining = 7;
  EXPECT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::Skipped);
  rc.RecordRemaining = 0;
  std::filesystem::remove(Working());
  EXPECT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::NoWorkingFile);
  EXPECT_TRUE(DatedFiles(dir.path()).empty());
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(DatedCopyTest, DatedFileThatCannotBeCreatedIsReported) {
  WriteAll(Working(), Pattern(45, 4));
  // Folders take the names of the next few seconds, so the dated file cannot be created.
  const std::time_t now = std::time(nullptr);
  for (int s = 0; s < 4; ++s) {
    const std::time_t t = now + s;
    std::tm tm{};
    localtime_r(&t, &tm);
    const LocalTimeMs lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    std::filesystem::create_directory(dir.path() / DatedFileName(lt));
  }
  EXPECT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 0ms), CopyOutcome::CannotCreate);
  EXPECT_EQ(notifier.Messages(), std::vector<std::string>{"Not Open File !"});
  EXPECT_EQ(ReadAll(Working()), Pattern(45, 4));
}

TEST_F(DatedCopyTest, StopCutsTheWaitButNotTheCopy) {
  WriteAll(Working(), Pattern(60, 5));
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(CopyToDated(rc, dir.path(), notifier, stop.get_token(), 10s), CopyOutcome::Copied);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  stopper.join();
  ASSERT_EQ(DatedFiles(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace zepra
