/*
 * Checks how the program picks its folders and keeps only one copy running. ChooseRecordingsFolder
 * and DataRecordingsFolder decide where recordings go, and EnsureFolder creates a folder or
 * returns a reason why it could not. InstanceLock takes a lock file that a second holder cannot
 * take until the first one is destroyed. InstanceLockPlaces lists candidate lock files: a private
 * runtime folder first, then a per-user entry in a shared world-writable folder, then the user's
 * own folder. AcquireInstanceLock takes one of these places, and the PlantedLockTest fixture
 * plants entries owned by another user to check that none of them blocks the lock or lets two
 * copies run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "core/files/UserFolders.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

namespace fs = std::filesystem;

// A start from a terminal records into the working folder when it is writable, and otherwise into
// the data folder; a desktop start always uses the data folder; a folder asked for wins over both,
// even when it is not writable.
TEST(UserFoldersTest, RecordingsGoWhereTheStartSays) {
  const fs::path cwd = "/home/tech/bench", data = "/home/tech/.local/share/zepra/recordings";
  struct Case {
    const char* name;
    std::optional<fs::path> asked;
    bool desktop, writable;
    fs::path want;
  };
  const Case cases[] = {
      {"terminal", std::nullopt, false, true, cwd},
      {"terminal, folder read-only", std::nullopt, false, false, data},
      {"desktop menu", std::nullopt, true, true, data},
      {"asked for", fs::path("/srv/rec"), true, false, "/srv/rec"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseRecordingsFolder(c.asked, c.desktop, cwd, c.writable, data), c.want) << c.name;
  // A relative folder is taken from where the program starts, once.
  EXPECT_EQ(ChooseRecordingsFolder(fs::path("rec"), false, cwd, true, data), fs::current_path() / "rec");
}

// Sets an environment variable for one scope.
class Env {
 public:
  // Keeps the old value, if there is one, so the destructor can put it back; the name is kept only
  // as a pointer, so it must outlive the Env.
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~Env() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was unset, so the destructor unsets it again.
  std::optional<std::string> old_;
};

TEST(UserFoldersTest, DataFolderFollowsXdgDataHome) {
  // HOME is set because the fallback path below is built from it.
  Env home("HOME", "/home/tech");
  {
    // Inner scope: its destructor restores XDG_DATA_HOME before the second Env saves the original
    // value.
    Env data("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(DataRecordingsFolder(), fs::path("/x/data/zepra/recordings"));
  }
  Env data("XDG_DATA_HOME", "relative/is/ignored");
  // A relative XDG_DATA_HOME is ignored, and the folder then comes from HOME/.local/share.
  EXPECT_EQ(DataRecordingsFolder(), fs::path("/home/tech/.local/share/zepra/recordings"));
}

TEST(UserFoldersTest, EnsureFolderCreatesOrSaysWhy) {
  test::TempDir t;
  const fs::path deep = t.path() / "a" / "b";
  // An empty string means success; both a and b are created.
  EXPECT_EQ(EnsureFolder(deep), "");
  EXPECT_TRUE(fs::is_directory(deep));
  test::WriteAll(t.path() / "file", {1});
  // This fails because one component of the path is a regular file; the next call fails because
  // the path itself is one.
  EXPECT_NE(EnsureFolder(t.path() / "file" / "sub"), "");
  EXPECT_NE(EnsureFolder(t.path() / "file"), "");
}

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstGoes) {
  test::TempDir t;
  const fs::path file = t.path() / "zepra.lock";
  {
    // Both locks are in the same process, so the lock turns away a second holder and not only a
    // second process.
    InstanceLock first(file);
    ASSERT_EQ(first.result(), InstanceLock::Result::Acquired) << first.error();
    InstanceLock second(file);
    EXPECT_EQ(second.result(), InstanceLock::Result::HeldByAnother);
  }
  InstanceLock again(file);
  EXPECT_EQ(again.result(), InstanceLock::Result::Acquired);
  // Never through a symlink planted in a shared folder.
  fs::create_symlink(t.path() / "elsewhere", t.path() / "planted");
  // The symlink points at a path that does not exist; the lock fails instead of creating that path
  // through the link.
  InstanceLock planted(t.path() / "planted");
  EXPECT_EQ(planted.result(), InstanceLock::Result::Failed);
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
}

// A stand-in for /tmp where another user (uid 65534) may have put things
// first, plus the user's own fallback folder.
class PlantedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(shared);
    // Mode 01777 is world-writable with the sticky bit, as /tmp usually is.
    std::filesystem::permissions(shared, fs::perms(01777));
  }
  std::vector<fs::path> Places(const char* runtime = nullptr) const { return InstanceLockPlaces(runtime, shared, own); }
  static void Foreign(const fs::path& p, unsigned mode) {
    // lchown changes the link itself and not its target; permissions are skipped for links because
    // setting them would follow the link.
    ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
    if (!fs::is_symlink(p)) fs::permissions(p, fs::perms(mode));
  }

  test::TempDir t;
  fs::path shared = t.path() / "tmp";
  fs::path own = t.path() / "home" / ".cache" / "zepra";
  // The per-user entry in the shared folder is named after the real uid.
  fs::path entry = shared / ("zepra-" + std::to_string(::getuid()));
};

TEST_F(PlantedLockTest, CleanSharedFolderGetsAPrivateFolderAndOneCopy) {
  const auto first = AcquireInstanceLock(Places());
  ASSERT_EQ(first->result(), InstanceLock::Result::Acquired) << first->error();
  EXPECT_EQ(first->file(), entry / "zepra.lock");
  struct stat st {};
  ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
  // The entry is created as a folder that only its owner can use.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(AcquireInstanceLock(Places())->result(), InstanceLock::Result::HeldByAnother);
}

TEST_F(PlantedLockTest, RuntimeFolderIsUsedOnlyWhenPrivate) {
  const fs::path runtime = t.path() / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms(0700));
  // The runtime folder comes first only while its mode is 0700; at 0755, or when it is given as a
  // relative path, the shared entry comes first.
  EXPECT_EQ(Places(runtime.c_str()).front(), runtime / "zepra.lock");
  fs::permissions(runtime, fs::perms(0755));
  EXPECT_EQ(Places(runtime.c_str()).front(), entry / "zepra.lock");
  EXPECT_EQ(Places("relative").front(), entry / "zepra.lock");
}

TEST_F(PlantedLockTest, PlantedEntryNeitherBlocksNorLetsTwoCopiesRun) {
  // Chowning entries to uid 65534 needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "entries of another owner need root";
  const fs::path elsewhere = t.path() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"file 0666, held with flock", [&] { test::WriteAll(entry, {}); Foreign(entry, 0666); }},
      {"file 0644", [&] { test::WriteAll(entry, {}); Foreign(entry, 0644); }},
      {"folder 0777", [&] { fs::create_directory(entry); Foreign(entry, 0777); }},
      {"folder 0700", [&] { fs::create_directory(entry); Foreign(entry, 0700); }},
      {"symlink to a folder", [&] {
         fs::create_directory(elsewhere);
         Foreign(elsewhere, 0777);
         fs::create_directory_symlink(elsewhere, entry);
         Foreign(entry, 0);
       }},
      {"dangling symlink", [&] { fs::create_symlink(elsewhere, entry); Foreign(entry, 0); }},
      {"own folder, another's lock file in it", [&] {
         fs::create_directory(entry);
         fs::permissions(entry, fs::perms(0700));
         test::WriteAll(entry / "zepra.lock", {});
         Foreign(entry / "zepra.lock", 0666);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty shared folder.
    fs::remove_all(entry);
    fs::remove_all(elsewhere);
    c.plant();
    // The planter holds its file locked, as a copy of ours would.
    const int held = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
    {
      const auto first = AcquireInstanceLock(Places());
      ASSERT_EQ(first->result(), InstanceLock::Result::Acquired) << first->error();
      // Each planted entry is passed over in favour of the user's own folder.
      EXPECT_EQ(first->file(), own / "zepra.lock");
      EXPECT_EQ(AcquireInstanceLock(Places())->result(), InstanceLock::Result::HeldByAnother);
      // Taken away while the first copy runs: a new copy is still turned away.
      fs::remove_all(entry);
      EXPECT_EQ(AcquireInstanceLock(Places())->result(), InstanceLock::Result::HeldByAnother);
    }
    if (held >= 0) ::close(held);
    // Nothing was created through the planted symlinks.
    EXPECT_FALSE(fs::exists(elsewhere / "zepra.lock"));
  }
}

}  // namespace
}  // namespace zepra
