#include "core/files/TextFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/recording/SampleRecord.h"

namespace zepra {
namespace {

// "<name>.<six random letters>.tmp" beside the target.
std::filesystem::path TemporaryName(const std::filesystem::path& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    // Only the uniqueness matters, and O_EXCL or EEXIST guard that.
    static unsigned counter = 0;
    const unsigned seed = unsigned(::getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string suffix = ".";
  for (unsigned char r : random) suffix += kLetters[r % (sizeof kLetters - 1)];
  std::filesystem::path tmp = path;
  tmp += suffix + ".tmp";
  return tmp;
}

// A named temporary, created exclusively; -1 with errno on failure.
int OpenNamed(const std::filesystem::path& path, std::filesystem::path& tmp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = TemporaryName(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file `fd` a temporary name for the rename; 0 or an errno.
int NameUnnamed(int fd, const std::filesystem::path& path, std::filesystem::path& tmp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = TemporaryName(path);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int WriteAll(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += std::size_t(n);
    else if (n < 0 && errno == EINTR) continue;
    else return n < 0 ? errno : EIO;
  }
  return 0;
}

void SyncFolder(const std::filesystem::path& dir) {
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

FileReplacement::FileReplacement(std::filesystem::path path)
    : path_(std::move(path)), dir_(path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".")) {
  const bool hasOld = ::lstat(path_.c_str(), &old_) == 0;
  // A symlink is replaced by the new file rather than followed, and a FIFO
  // or folder under the name is not a file to be replaced.
  if (hasOld && !S_ISREG(old_.st_mode) && !S_ISLNK(old_.st_mode)) {
    error_ = kNotRegular;
    return;
  }
  keepMode_ = hasOld && S_ISREG(old_.st_mode);
  // Written without a name, so a kill while writing leaves nothing behind;
  // a file system without unnamed files, or no /proc to name one through,
  // gets a named temporary instead.
  if (::access("/proc/self/fd", X_OK) == 0) fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) fd_ = OpenNamed(path_, tmp_);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // The permissions the user gave the old file stay, also when they are
  // tighter than the usual ones.
  if (keepMode_ && ::fchmod(fd_, old_.st_mode & 0777) != 0) error_ = errno;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

bool FileReplacement::Write(std::string_view data) {
  if (error_ == 0) error_ = WriteAll(fd_, data);
  return error_ == 0;
}

int FileReplacement::Commit() {
  if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
  if (error_ == 0 && tmp_.empty()) error_ = NameUnnamed(fd_, path_, tmp_);
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(tmp_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ == 0) {
    tmp_.clear();
    SyncFolder(dir_);
  }
  return error_;
}

int ReplaceFile(const std::filesystem::path& path, std::string_view data) {
  FileReplacement file(path);
  file.Write(data);
  return file.Commit();
}

}  // namespace zepra
