/*
 * Chooses the folders and the lock file from XDG variables, the home folder and the user id, and
 * creates folders when needed. InstanceLock keeps an exclusive flock for as long as the object
 * lives. Its result and error tell the caller whether another copy holds the lock or locking
 * failed.
 */
#include "core/UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zepra {

std::filesystem::path XdgFolder(const char* var, const char* underHome) {
  const char* xdg = std::getenv(var);
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the password entry's home folder, and to /tmp when there
  // is no entry.
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::filesystem::path(home) / underHome;
}

std::filesystem::path DataRecordingsFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share") / "zepra" / "recordings";
}

std::filesystem::path ChooseRecordingsFolder(const std::optional<std::filesystem::path>& asked, bool fromDesktop,
                                             const std::filesystem::path& current, bool currentWritable,
                                             const std::filesystem::path& dataFolder) {
  // A folder asked for wins even on a desktop start, and is made absolute against the current
  // folder.
  if (asked) return std::filesystem::absolute(*asked);
  if (!fromDesktop && currentWritable) return current;
  return dataFolder;
}

std::string EnsureFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  // A path that exists but is not a directory gets this second error text.
  if (!std::filesystem::is_directory(dir, ec)) return dir.string() + " is not a folder";
  return {};
}

InstanceLock::InstanceLock(std::filesystem::path file) : file_(std::move(file)) {
  // Never through a symlink: /tmp is shared with every other user.
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd_ < 0) {
    error_ = "cannot open " + file_.string() + ": " + std::strerror(errno);
    return;
  }
  int r;
  // A signal interrupting flock makes it retry. LOCK_NB makes a held lock fail at once with
  // EWOULDBLOCK instead of waiting for it.
  do r = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    result_ = Result::Acquired;
  } else if (errno == EWOULDBLOCK) {
    result_ = Result::HeldByAnother;
  } else {
    error_ = "cannot lock " + file_.string() + ": " + std::strerror(errno);
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path DefaultInstanceLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  // The runtime folder is used only when it is an existing directory owned by this user; otherwise
  // the lock is a per-uid file in /tmp.
  if (runtime && *runtime && std::filesystem::path(runtime).is_absolute() && ::stat(runtime, &st) == 0 &&
      S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
    return std::filesystem::path(runtime) / "zepra.lock";
  return "/tmp/zepra-" + std::to_string(::getuid());
}

}  // namespace zepra
