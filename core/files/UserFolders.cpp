/*
 * Works out where the user's files go and holds the one-instance lock. XdgFolder resolves a base
 * folder, with a fallback under home, and the other path helpers build on it. InstanceLockPlaces
 * lists candidate lock files, and AcquireInstanceLock constructs an InstanceLock for each in turn.
 * The constructor does all the work through Open: it checks the folder and the file through open
 * handles, then tries a non-blocking flock. A held lock lasts as long as the returned object keeps
 * its descriptor.
 */
#include "core/files/UserFolders.h"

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
  // A relative value such as XDG_CONFIG_HOME=cfg is ignored, which gives $HOME/.config instead.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the password entry's home folder is used, and /tmp when there is no
  // entry.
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
  // A relative request is resolved against the working folder at the time of this call.
  if (asked) return std::filesystem::absolute(*asked);
  if (!fromDesktop && currentWritable) return current;
  return dataFolder;
}

std::string EnsureFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  // Checked even when creation reported no error, so an empty result always means an existing
  // folder.
  if (!std::filesystem::is_directory(dir, ec)) return dir.string() + " is not a folder";
  return {};
}

namespace {

// A real folder (not a symlink) owned by this user that nobody else can use.
bool OwnPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

InstanceLock::InstanceLock(std::filesystem::path file, bool probeOnly) : file_(std::move(file)) { Open(probeOnly); }

void InstanceLock::Fail(std::string why) { error_ = std::move(why); }

void InstanceLock::Open(bool probeOnly) {
  const std::filesystem::path folder = file_.parent_path();
  if (!probeOnly) {
    std::error_code ec;
    // Only the upper folders get default permissions. The lock folder itself is made 0700, and a
    // probe makes nothing.
    std::filesystem::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);  // an existing entry is judged below
  }
  // Judged and used through the same handles, so nothing can be swapped in between.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return Fail("cannot open the folder " + folder.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(dir);
    return Fail(folder.string() + " is not a folder of this user's own");
  }
  // Our own folder with loose permissions: only its owner can have made it so.
  if ((st.st_mode & 077) != 0 && (probeOnly || ::fchmod(dir, 0700) != 0)) {
    ::close(dir);
    return Fail(folder.string() + " is open to other users");
  }
  fd_ = ::openat(dir, file_.filename().c_str(),
                 O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (probeOnly ? 0 : O_CREAT), 0600);
  // errno is kept first, since close may change it.
  const int openError = errno;
  ::close(dir);
  if (fd_ < 0) return Fail("cannot open " + file_.string() + ": " + std::strerror(openError));
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return Fail(file_.string() + " is not a file of this user's own");
  // A probe takes a shared lock, so two probes never see each other as a holder.
  int r;
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
  do r = ::flock(fd_, (probeOnly ? LOCK_SH : LOCK_EX) | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    result_ = Result::Acquired;
    if (probeOnly) {
      ::close(fd_);
      fd_ = -1;
    }
  } else if (errno == EWOULDBLOCK) {
    result_ = Result::HeldByAnother;
  } else {
    Fail("cannot lock " + file_.string() + ": " + std::strerror(errno));
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::filesystem::path> InstanceLockPlaces(const char* runtime, const std::filesystem::path& sharedTmp,
                                                      const std::filesystem::path& ownFolder) {
  std::vector<std::filesystem::path> places;
  struct stat st {};
  // lstat makes a symlinked runtime folder fail the S_ISDIR test in OwnPrivateFolder, so it is
  // skipped rather than followed.
  if (runtime && *runtime && std::filesystem::path(runtime).is_absolute() && ::lstat(runtime, &st) == 0 &&
      OwnPrivateFolder(st))
    places.push_back(std::filesystem::path(runtime) / "zepra.lock");
  places.push_back(sharedTmp / ("zepra-" + std::to_string(::getuid())) / "zepra.lock");
  places.push_back(ownFolder / "zepra.lock");
  return places;
}

std::vector<std::filesystem::path> DefaultInstanceLockPlaces() {
  return InstanceLockPlaces(std::getenv("XDG_RUNTIME_DIR"), "/tmp", XdgFolder("XDG_CACHE_HOME", ".cache") / "zepra");
}

std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::vector<std::filesystem::path>& places) {
  std::string errors;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto lock = std::make_unique<InstanceLock>(places[i]);
    // Failed places are skipped and their reasons collected. Only the last place returns Failed,
    // carrying all reasons joined by semicolons.
    if (lock->result() == InstanceLock::Result::Failed) {
      errors += (errors.empty() ? "" : "; ") + lock->error();
      if (i + 1 < places.size()) continue;
      lock->error_ = errors;
      return lock;
    }
    // Take places A, B and C. If A fails and B is acquired, C is only probed. When another copy
    // holds C, that probe is returned and B's lock is released as it goes out of scope. A probe
    // that fails is ignored.
    if (lock->result() == InstanceLock::Result::Acquired) {
      for (std::size_t later = i + 1; later < places.size(); ++later) {
        auto probe = std::make_unique<InstanceLock>(places[later], true);
        if (probe->result() == InstanceLock::Result::HeldByAnother) return probe;
      }
    }
    // If the first usable place is held by another copy, it is returned as HeldByAnother without
    // looking further.
    return lock;
  }
  // Reached only with an empty list: the empty path cannot be opened, so this lock comes back
  // Failed.
  return std::make_unique<InstanceLock>(std::filesystem::path());
}

}  // namespace zepra
