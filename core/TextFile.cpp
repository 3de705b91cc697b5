#include "core/TextFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/SampleRecord.h"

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

int WriteSynced(int fd, std::string_view data, const struct stat* old) {
  // The permissions the user gave the old file stay, also when they are
  // tighter than the usual ones.
  if (old && ::fchmod(fd, old->st_mode & 0777) != 0) return errno;
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += std::size_t(n);
    else if (n < 0 && errno == EINTR) continue;
    else return n < 0 ? errno : EIO;
  }
  return ::fsync(fd) != 0 ? errno : 0;
}

int RenameOver(const std::filesystem::path& tmp, const std::filesystem::path& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(tmp.c_str());
    return error;
  }
  return 0;
}

// Written without a name, so a kill while writing leaves nothing behind; the
// name comes only for the rename. -1 when the file system cannot do it.
int ReplaceThroughUnnamed(const std::filesystem::path& dir, const std::filesystem::path& path, std::string_view data,
                          const struct stat* old) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int error = WriteSynced(fd, data, old);
  std::filesystem::path tmp;
  if (error == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    error = -1;
    for (int attempt = 0; attempt < 100 && error == -1; ++attempt) {
      tmp = TemporaryName(path);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) error = 0;
      else if (errno != EEXIST) break;  // no /proc, for example: the named way still works
    }
  }
  ::close(fd);
  if (error == 0) return RenameOver(tmp, path);
  return error > 0 ? error : -1;
}

int ReplaceThroughNamed(const std::filesystem::path& path, std::string_view data, const struct stat* old) {
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = TemporaryName(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = WriteSynced(fd, data, old);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(tmp.c_str());
    return error;
  }
  return RenameOver(tmp, path);
}

}  // namespace

int ReplaceFile(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  struct stat old {};
  const bool hasOld = ::lstat(path.c_str(), &old) == 0;
  // A symlink is replaced by the new file rather than followed, and a FIFO
  // or folder under the name is not a file to be replaced.
  if (hasOld && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return kNotRegular;
  const struct stat* keep = hasOld && S_ISREG(old.st_mode) ? &old : nullptr;
  int error = ReplaceThroughUnnamed(dir, path, data, keep);
  if (error == -1) error = ReplaceThroughNamed(path, data, keep);
  if (error == 0) {
    // The rename itself reaches the disk too.
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  return error;
}

}  // namespace zepra
