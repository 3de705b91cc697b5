#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "core/files/TextFile.h"
#include "core/recording/SampleRecord.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const fs::path& p) {
  const Bytes b = test::ReadAll(p);
  return std::string(b.begin(), b.end());
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ReplaceFileTest, AnotherUsersTemporaryIsNeverWrittenInto) {
  test::TempDir t;
  const fs::path target = t.path() / "x.json", planted = t.path() / "x.json.tmp";
  test::WriteAll(planted, {'t', 'h', 'e', 'i', 'r', 's'});
  fs::permissions(planted, fs::perms(0666));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(ReplaceFile(target, "ours"), 0);
  EXPECT_EQ(Text(target), "ours");
  EXPECT_EQ(Text(planted), "theirs");
  EXPECT_EQ(Names(t.path()), (std::vector<std::string>{"x.json", "x.json.tmp"}));
}

TEST(ReplaceFileTest, KeepsThePermissionsOfTheFileItReplaces) {
  test::TempDir t;
  const fs::path target = t.path() / "secret.json";
  for (const unsigned mode : {0600u, 0640u, 0664u}) {
    test::WriteAll(target, {'o', 'l', 'd'});
    fs::permissions(target, fs::perms(mode));
    ASSERT_EQ(ReplaceFile(target, "new"), 0);
    EXPECT_EQ(Mode(target), mode);
    EXPECT_EQ(Text(target), "new");
  }
  // A new file gets the usual permissions, as the umask allows.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(ReplaceFile(t.path() / "fresh.json", "x"), 0);
  EXPECT_EQ(Mode(t.path() / "fresh.json"), 0666u & ~unsigned(mask));
}

// Each failure gives its reason, leaves the old file as it was and no temporary behind.
TEST(ReplaceFileTest, FailureKeepsTheOldFileAndLeavesNoTemporary) {
  test::TempDir t;
  const fs::path target = t.path() / "data.json";
  test::WriteAll(target, {'o', 'l', 'd'});

  // Cut short while writing: the file-size limit stands in for a full disk.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int cut = ReplaceFile(target, std::string(5000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(cut, EFBIG);
  EXPECT_EQ(Text(target), "old");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"data.json"});

  // A folder nobody may write to, as the user "nobody" sees it.
  fs::permissions(t.path(), fs::perms(0555));
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  const int denied = ReplaceFile(target, "new");
  if (root) ::setfsuid(0);
  fs::permissions(t.path(), fs::perms(0755));
  EXPECT_EQ(denied, EACCES) << ErrorText(denied);
  EXPECT_EQ(Text(target), "old");

  EXPECT_EQ(ReplaceFile(t.path() / "missing" / "x.json", "new"), ENOENT);
  // Something that is no regular file is not replaced by one.
  EXPECT_EQ(ReplaceFile("/dev/full", "new"), kNotRegular);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  fs::create_directory(t.path() / "folder.json");
  EXPECT_EQ(ReplaceFile(t.path() / "folder.json", "new"), kNotRegular);
  EXPECT_EQ(Names(t.path()), (std::vector<std::string>{"data.json", "folder.json"}));
}

// Killed in the middle of writing (the file-size limit's signal stands in
// for kill -9): the old file stays whole and nothing else is left behind.
TEST(ReplaceFileTest, KillDuringTheWriteLeavesTheOldFileAndNoTemporary) {
  test::TempDir t;
  const fs::path target = t.path() / "backup.json";
  test::WriteAll(target, {'o', 'l', 'd'});
  const std::string data(64 * 1024, 'n');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
    struct rlimit small {};
    small.rlim_cur = small.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);
    ReplaceFile(target, data);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(Text(target), "old");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"backup.json"});
}

}  // namespace
}  // namespace zepra
