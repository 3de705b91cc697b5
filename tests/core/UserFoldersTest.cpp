/*
 * Tests where recordings are kept: an explicitly requested folder, the start folder, or a per-user
 * data folder under XDG_DATA_HOME or HOME. It also tests that folder creation returns an empty
 * string on success and a reason on failure, and that InstanceLock admits one holder at a time and
 * refuses a lock path that is a symlink. Env changes an environment variable for one scope and
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "core/UserFolders.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

namespace fs = std::filesystem;

TEST(UserFoldersTest, RecordingsGoWhereTheStartSays) {
  const fs::path cwd = "/home/tech/bench", data = "/home/tech/.local/share/zepra/recordings";
  struct Case {
    const char* name;
    std::optional<fs::path> asked;
    bool desktop, writable;
    fs::path want;
  };
  // A requested folder is used even when it is not writable; a terminal start uses its working
  // folder only when that is writable, and a desktop start always uses the data folder.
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
  // name_ keeps the pointer and not a copy, so the name must outlive the Env; string literals do.
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  // Restores the value saved at construction, or unsets the variable if it had none.
  ~Env() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserFoldersTest, DataFolderFollowsXdgDataHome) {
  Env home("HOME", "/home/tech");
  {
    Env data("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(DataRecordingsFolder(), fs::path("/x/data/zepra/recordings"));
  }
  // A relative XDG_DATA_HOME is ignored, so the folder falls back to HOME/.local/share.
  Env data("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(DataRecordingsFolder(), fs::path("/home/tech/.local/share/zepra/recordings"));
}

TEST(UserFoldersTest, EnsureFolderCreatesOrSaysWhy) {
  test::TempDir t;
  const fs::path deep = t.path() / "a" / "b";
  EXPECT_EQ(EnsureFolder(deep), "");
  EXPECT_TRUE(fs::is_directory(deep));
  test::WriteAll(t.path() / "file", {1});
  // A path below a regular file, and a regular file itself, both give a non-empty reason.
  EXPECT_NE(EnsureFolder(t.path() / "file" / "sub"), "");
  EXPECT_NE(EnsureFolder(t.path() / "file"), "");
}

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstGoes) {
  test::TempDir t;
  const fs::path file = t.path() / "zepra.lock";
  {
    InstanceLock first(file);
    ASSERT_EQ(first.result(), InstanceLock::Result::Acquired) << first.error();
    InstanceLock second(file);
    EXPECT_EQ(second.result(), InstanceLock::Result::HeldByAnother);
  }
  // The first lock is released when its object is destroyed, so a new holder acquires it.
  InstanceLock again(file);
  EXPECT_EQ(again.result(), InstanceLock::Result::Acquired);
  // Never through a symlink planted in a shared folder.
  fs::create_symlink(t.path() / "elsewhere", t.path() / "planted");
  // The symlink's target does not exist; the lock fails and the target is not created.
  InstanceLock planted(t.path() / "planted");
  EXPECT_EQ(planted.result(), InstanceLock::Result::Failed);
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
}

}  // namespace
}  // namespace zepra
