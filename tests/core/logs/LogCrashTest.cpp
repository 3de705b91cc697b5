// A log in trouble: the program killed while it logs, the disk full, the folder read-only. What
// was committed stays, the database opens, and the technician is told why the log stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "tests/core/logs/LogFixture.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::LogFolder;
using test::TestStart;
using Clock = LogWriter::Clock;

constexpr double kAll = std::numeric_limits<double>::infinity();

// What a logging child tells its parent through a pipe, one record at a time.
struct Record {
  std::int64_t index;  // -1: the session's id in `value`
  std::int64_t value;  // the sample's steady time in nanoseconds
};

void Send(int fd, Record r) {
  if (::write(fd, &r, sizeof r) != sizeof r) ::_exit(3);
}

std::vector<Record> ReceiveAll(int fd) {
  std::vector<Record> out;
  Record r{};
  std::size_t got = 0;
  char* p = reinterpret_cast<char*>(&r);
  for (;;) {
    const ssize_t n = ::read(fd, p + got, sizeof r - got);
    if (n <= 0) break;
    got += std::size_t(n);
    if (got == sizeof r) {
      out.push_back(r);
      got = 0;
    }
  }
  ::close(fd);
  return out;
}

std::int64_t Nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Runs `child(pipe)` in a forked process; returns its pid and the pipe's reading end.
template <typename Child>
std::pair<pid_t, int> Fork(Child child) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    try {
      child(fds[1]);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Samples at 200 a second, each reported once appended; value 0 is the sample's number.
void LogUntilKilled(const std::filesystem::path& folder, int out) {
  LogStore store(folder);
  LogWriter w(store, TestStart(2, 200));
  Send(out, {-1, w.SessionId()});
  for (std::int64_t i = 0;; ++i) {
    const auto now = Clock::now();
    w.Append(now, std::vector<float>{float(i), float(i) / 2}, (i / 40) % 2);
    Send(out, {i, Nanos(now)});
    std::this_thread::sleep_until(now + 5ms);
  }
}

// The product's figure is 200 ms (bench_logs' BM_LogKillNine, 50 kills); the
// test allows 500 ms so a loaded or sanitised build never fails on timing.
TEST(LogCrashTest, KillNineLosesOnlyTheLastMoments) {
  LogFolder dir;
  { LogStore create(dir.path); }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> after(700, 1200);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto [pid, in] = Fork([&](int out) { LogUntilKilled(dir.path, out); });
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(after(rng)));
    ::kill(pid, SIGKILL);
    const std::int64_t killed = Nanos(Clock::now());
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the logger ended by itself: " << status;
    const std::vector<Record> sent = ReceiveAll(in);
    ASSERT_FALSE(sent.empty()) << "the logger never began";
    ASSERT_EQ(sent[0].index, -1);
    const std::int64_t id = sent[0].value;

    // Opens, and passes its check (the store runs quick_check on open).
    LogStore store(dir.path);
    const auto info = store.Session(id);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->finished);
    const auto rows = LogReader(store, id).Rows(-kAll, kAll);
    for (std::size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i].values[0], float(i)) << "a sample lost or kept twice";
    std::size_t older = 0;
    for (std::size_t k = 1; k < sent.size(); ++k)
      if (sent[k].value < killed - 500'000'000) ++older;
    EXPECT_GE(rows.size(), older) << "of " << sent.size() - 1 << " appended";
    if (!rows.empty()) {
      EXPECT_NEAR(std::chrono::duration<double>(info->end - info->start).count(), rows.back().time, 2e-6);
    }
  }
  LogStore store(dir.path);
  EXPECT_EQ(store.Sessions().size(), 6u);
}

std::uintmax_t SizeOr0(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

TEST(LogCrashTest, FullDiskStopsTheLogCleanlyAndKeepsWhatCameBefore) {
  LogFolder dir;
  const auto file = dir.path / LogStore::kFileName;
  const auto [pid, in] = Fork([&](int out) {
    LogStore store(dir.path);
    LogWriter w(store, TestStart(3, 500));
    Send(out, {-1, w.SessionId()});
    // From here the files may grow by a little only, as on a disk that fills.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::max(SizeOr0(file), SizeOr0(file.string() + "-wal")) + 128 * 1024;
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(4);
    std::int64_t i = 0;
    for (const auto until = Clock::now() + 20s; w.Running() && Clock::now() < until; ++i) {
      w.Append(Clock::now(), std::vector<float>{float(i), 1, 2}, 0);
      std::this_thread::sleep_for(2ms);
    }
    Send(out, {i, std::int64_t(w.Samples())});
    const std::string error = w.Error();
    Send(out, {-2, std::int64_t(error.size())});
    if (::write(out, error.data(), error.size()) != ssize_t(error.size())) ::_exit(3);
  });
  ASSERT_GT(pid, 0);
  // The error's text follows the records.
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) all.append(buf, std::size_t(n));
  ::close(in);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GE(all.size(), 3 * sizeof(Record));
  Record rec[3];
  std::memcpy(rec, all.data(), sizeof rec);
  const std::int64_t id = rec[0].value;
  const std::uint64_t committed = std::uint64_t(rec[1].value);
  const std::string error = all.substr(sizeof rec);
  EXPECT_LT(committed, std::uint64_t(rec[1].index)) << "the disk never filled";
  EXPECT_GT(committed, 0u);
  EXPECT_EQ(error.rfind("The disk is full: the log stopped at ", 0), 0u) << error;
  EXPECT_NE(error.find("everything before is kept"), std::string::npos) << error;

  LogStore store(dir.path);
  const auto info = store.Session(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->samples, committed);
  const auto rows = LogReader(store, id).Rows(-kAll, kAll);
  ASSERT_EQ(rows.size(), committed);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].values[0], float(i));
  // With room again, the next log runs.
  LogWriter next(store, TestStart());
  next.Append(Clock::now(), std::vector<float>{1, 2, 3}, 0);
  next.Stop();
  EXPECT_EQ(next.Error(), "");
  EXPECT_EQ(store.Session(next.SessionId())->samples, 1u);
}

TEST(LogCrashTest, ReadOnlyFolderIsRefusedWithAClearMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  namespace fs = std::filesystem;
  const auto expectRefused = [](auto open, const fs::path& file) {
    try {
      open();
      ADD_FAILURE() << "opened for writing";
    } catch (const LogError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file.parent_path().string()), std::string::npos) << what;
      EXPECT_NE(what.find("read-only"), std::string::npos) << what;
    }
  };
  {
    SCOPED_TRACE("no database yet");
    LogFolder dir;
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    expectRefused([&] { LogStore store(dir.path); }, dir.path / LogStore::kFileName);
    EXPECT_FALSE(fs::exists(dir.path / LogStore::kFileName));
  }
  {
    SCOPED_TRACE("a database there already");
    LogFolder dir;
    const auto file = dir.path / LogStore::kFileName;
    {
      LogStore store(dir.path);
      LogWriter(store, TestStart()).Stop();
    }
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    const Bytes bytes = test::ReadAll(file);
    expectRefused(
        [&] {
          LogStore store(dir.path);
          LogWriter w(store, TestStart());
        },
        file);
    EXPECT_TRUE(test::ReadAll(file) == bytes);
  }
}

}  // namespace
}  // namespace zepra
