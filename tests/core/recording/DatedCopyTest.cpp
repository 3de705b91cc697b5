/*
 * Tests the copy of the recording's working file to a new file named after the local time. A copy
 * is never renamed onto an existing file; a taken name gets the next numeric suffix. The dated
 * name appears only once the copy is complete, so a failed, stopped or killed copy never leaves a
 * short dated file. A stop request shortens only the initial wait, not the copy.
 * RescueUnfinishedBatch clears away what unfinished copies left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <algorithm>

#include "core/recording/DatedCopy.h"
#include "core/recording/RecordingControl.h"
#include "core/recording/SampleRecord.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::ReadAll;
using test::WriteAll;
using test::DatedFiles;

using namespace std::chrono_literals;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // A byte pattern that varies with the seed and position, so a truncated or misplaced copy shows
  // up as a mismatch.
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

class DatedCopyTest : public ::testing::Test {
 protected:
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  DatedCopyResult Copy(std::chrono::milliseconds wait = 0ms) {
    // Passes the fixture's stop token, so a test can cut the wait short through the stop source.
    return CopyWorkingFileToDated(dir.path(), stop.get_token(), wait);
  }
  test::TempDir dir;
  std::stop_source stop;
};

TEST_F(DatedCopyTest, CopiesWholeFileUnderItsDatedName) {
  // The sizes cover small files and a multi-block one. Earlier dated copies are removed each round
  // so that exactly one is expected.
  for (std::size_t size : {15u, 64u, 128u, 199u * 15u}) {
    for (const auto& d : DatedFiles(dir.path())) std::filesystem::remove(d);
    const Bytes data = Pattern(size, std::uint8_t(size));
    WriteAll(Working(), data);
    const LocalTimeMs before = NowLocal();
    const DatedCopyResult r = Copy();
    ASSERT_EQ(r.outcome, CopyOutcome::Copied);
    const auto dated = DatedFiles(dir.path());
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0], r.path);
    EXPECT_EQ(ReadAll(dated[0]), data) << size;
    // year-month-day-hour-minute-second, no leading zeros
    const std::string name = dated[0].filename().string();
    // The name must begin with the year and month taken before the copy, both without leading
    // zeros.
    EXPECT_EQ(name.rfind(std::to_string(before.year) + "-" + std::to_string(before.month) + "-", 0), 0u) << name;
    // The working file itself stays unchanged after the copy.
    EXPECT_EQ(ReadAll(Working()), data);
  }
}

TEST_F(DatedCopyTest, SameSecondKeepsBothCopies) {
  WriteAll(Working(), Pattern(100, 1));
  ASSERT_EQ(Copy().outcome, CopyOutcome::Copied);
  WriteAll(Working(), Pattern(30, 2));
  ASSERT_EQ(Copy().outcome, CopyOutcome::Copied);
  auto dated = DatedFiles(dir.path());
  ASSERT_EQ(dated.size(), 2u);
  std::vector<Bytes> contents{ReadAll(dated[0]), ReadAll(dated[1])};
  // The two copies are told apart by size, since their dated names give no dependable order.
  std::sort(contents.begin(), contents.end(), [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
  EXPECT_EQ(contents[0], Pattern(30, 2));
  EXPECT_EQ(contents[1], Pattern(100, 1));
}

TEST_F(DatedCopyTest, NothingWithoutAWorkingFileOrRecords) {
  // A missing working file and an empty one have separate outcomes, and neither creates a dated
  // file.
  EXPECT_EQ(Copy().outcome, CopyOutcome::NoWorkingFile);
  WriteAll(Working(), {});
  EXPECT_EQ(Copy().outcome, CopyOutcome::Empty);
  EXPECT_TRUE(DatedFiles(dir.path()).empty());
}

TEST_F(DatedCopyTest, StopCutsTheWaitButNotTheCopy) {
  WriteAll(Working(), Pattern(60, 5));
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // The 10 s wait is cut short by the stop after about 50 ms, and the copy is still made.
  EXPECT_EQ(Copy(10s).outcome, CopyOutcome::Copied);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  stopper.join();
  ASSERT_EQ(DatedFiles(dir.path()).size(), 1u);
}

// Only files that carry a dated name count as recordings: while the copy is
// made no such name exists, and a copy that fails leaves nothing behind.
TEST_F(DatedCopyTest, NoCutCopyEverCarriesADatedName) {
  const Bytes data = Pattern(199 * 15, 3);
  WriteAll(Working(), data);
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    return out;
  };
  // The callback receives the byte count copied so far and fails the copy when it returns false. A
  // failAt of 0 is never reached, so that round runs to completion.
  for (std::size_t failAt : {std::size_t(64), std::size_t(1024), std::size_t(0)}) {  // 0: never fails
    for (const auto& d : DatedFiles(dir.path())) std::filesystem::remove(d);
    LockedFile source = LockedFile::Open(Working(), LockedFile::Mode::Read);
    ASSERT_TRUE(source.IsOpen());
    int blocks = 0;
    const DatedCopyResult r = CopyToNewDatedFile(source, dir.path(), [&](std::size_t copied) {
      ++blocks;
      // Checked after every block: while the copy is still running, no dated name may exist yet.
      EXPECT_TRUE(DatedFiles(dir.path()).empty()) << "a dated name while " << copied << " bytes were copied";
      return copied != failAt;
    });
    if (failAt != 0) {
      EXPECT_EQ(r.outcome, CopyOutcome::Failed);
      EXPECT_NE(r.failure.find("could not be written: Input/output error"), std::string::npos) << r.failure;
      // A failed copy must leave only the working file behind, with no temporary file.
      EXPECT_EQ(names(), std::vector<std::string>{kWorkingFileName}) << "nothing left behind";
    } else {
      ASSERT_EQ(r.outcome, CopyOutcome::Copied);
      EXPECT_GT(blocks, 40);
      ASSERT_EQ(DatedFiles(dir.path()), std::vector<std::filesystem::path>{r.path});
      EXPECT_EQ(ReadAll(r.path), data);
      // On success only the working file and the dated copy remain, and the copy's permission bits
      // are 0644.
      EXPECT_EQ(names().size(), 2u) << "the temporary is gone";
      struct stat st {};
      ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
  }
}

// A program killed while it copies (slowed down here, so the kill lands in
// the middle) leaves either no dated file or a whole one.
TEST_F(DatedCopyTest, AKillDuringTheCopyLeavesNoShortRecording) {
  const Bytes data = Pattern(199 * 15, 9);
  WriteAll(Working(), data);
  int cut = 0;
  for (int round = 0; round < 8; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LockedFile source = LockedFile::Open(Working(), LockedFile::Mode::Read);
      // The 1 ms sleep per block stretches the child's copy, so a kill is likely to land mid-copy.
      CopyToNewDatedFile(source, dir.path(), [](std::size_t) {
        ::usleep(1000);
        return true;
      });
      ::_exit(0);
    }
    ::usleep(useconds_t(5000 + round * 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only rounds where the signal, not _exit, ended the child count as cut copies.
    if (WIFSIGNALED(status)) ++cut;
    for (const auto& d : DatedFiles(dir.path())) {
      // Any dated file that does exist must hold the complete data.
      EXPECT_EQ(ReadAll(d), data) << d;
      std::filesystem::remove(d);
    }
  }
  EXPECT_GT(cut, 0) << "no kill landed during a copy";
  // The next start clears the unfinished copies away.
  RescueUnfinishedBatch(dir.path());
  // After the rescue, only the working file is expected to remain in the directory.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), kWorkingFileName);
}

TEST_F(DatedCopyTest, ATakenNameGetsTheNextSuffixWithoutReplacingIt) {
  WriteAll(Working(), Pattern(30, 1));
  LockedFile source = LockedFile::Open(Working(), LockedFile::Mode::Read);
  const std::string name = DatedFileName(NowLocal());
  // Drops the four-character ".dat" extension, giving the stem that numbered suffixes attach to.
  const std::string stem = name.substr(0, name.size() - 4);
  // Both names the copy could take in this second and the next are taken already.
  WriteAll(dir.path() / name, {1});
  WriteAll(dir.path() / (stem + "_2.dat"), {2});
  const DatedCopyResult r = CopyToNewDatedFile(source, dir.path());
  ASSERT_EQ(r.outcome, CopyOutcome::Copied);
  // The suffix check runs only if the clock is still in the same second; the existing files must
  // survive either way.
  if (r.path.filename().string().rfind(stem, 0) == 0) {  // else the second changed meanwhile
    EXPECT_EQ(r.path.filename(), stem + "_3.dat");
  }
  EXPECT_EQ(ReadAll(dir.path() / name), Bytes{1});
  EXPECT_EQ(ReadAll(dir.path() / (stem + "_2.dat")), Bytes{2});
  EXPECT_EQ(ReadAll(r.path), Pattern(30, 1));
}

}  // namespace
}  // namespace zepra
