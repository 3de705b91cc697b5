#include "core/recording/DatedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "core/files/TextFile.h"

namespace zepra {

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d) {
  if (stop.stop_requested()) return false;
  if (d.count() <= 0) return true;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

namespace {

// Gives the finished temporary `tmp` the name `path` unless that name is
// taken; 0, EEXIST or the errno that stopped it. A hard link never replaces
// anything; where the file system has none (FAT), a rename that refuses to
// replace does the same.
int NameWithoutReplacing(const std::filesystem::path& tmp, const std::filesystem::path& path) {
  if (::link(tmp.c_str(), path.c_str()) == 0) return 0;
  const int e = errno;
  if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS && e != EMLINK) return e;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

}  // namespace

DatedCopyResult CopyToNewDatedFile(LockedFile& source, const std::filesystem::path& dir, const CopyProgress& progress) {
  DatedCopyResult r;
  if (source.Size() == 0) {
    r.outcome = CopyOutcome::Empty;
    return r;
  }
  source.Rewind();
  const std::string name = DatedFileName(NowLocal());
  const std::string stem = name.substr(0, name.size() - 4);  // without ".dat"
  r.path = dir / name;
  // The copy is made under a name of its own (hidden, and no ".dat" so no
  // list offers it) and named only once it is whole on the disk: a copy cut
  // short by a kill or a full disk never passes for a recording.
  std::string tmpName = (dir / (kCopyTemporaryPrefix + std::string("XXXXXX"))).string();
  const int fd = ::mkostemp(tmpName.data(), O_CLOEXEC);
  if (fd < 0) {
    r.failure = "Not Open File !\nThe copy " + r.path.string() + " could not be created: " + ErrorText(errno) + ".";
    return r;
  }
  const std::filesystem::path tmp = tmpName;
  ::fchmod(fd, 0644);  // what the dated files have always had, not mkstemp's 0600
  int error = 0;
  std::uint8_t block[64];
  std::size_t copied = 0;
  bool readFailed = false;
  for (;;) {
    const long n = source.Read(block);
    if (n < 0) {
      readFailed = true;
      break;
    }
    if (n > 0) error = WriteAll(fd, std::string_view(reinterpret_cast<const char*>(block), std::size_t(n)));
    copied += std::size_t(n > 0 ? n : 0);
    if (error == 0 && progress && !progress(copied)) error = EIO;
    if (error != 0 || n < long(sizeof block)) break;
  }
  const std::string readReason = source.Reason();
  source.Close();
  if (error == 0 && !readFailed && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0 || readFailed) {
    ::unlink(tmp.c_str());
    r.failure = "Not Open File !\nThe copy " + r.path.string() +
                " could not be written: " + (error != 0 ? ErrorText(error) : readReason) + ".";
    return r;
  }
  for (int n = 1; n <= 1000; ++n) {
    r.path = dir / (n == 1 ? name : stem + "_" + std::to_string(n) + ".dat");
    error = NameWithoutReplacing(tmp, r.path);
    if (error != EEXIST) break;
  }
  ::unlink(tmp.c_str());  // after link() the copy lives on under its name; gone already after a rename
  if (error != 0) {
    r.failure = "Not Open File !\nThe copy " + r.path.string() + " could not be created: " + ErrorText(error) + ".";
    return r;
  }
  SyncFolder(dir);  // the new name itself must survive a power cut too
  r.outcome = CopyOutcome::Copied;
  return r;
}

DatedCopyResult CopyWorkingFileToDated(const std::filesystem::path& dir, std::stop_token stop,
                                       std::chrono::milliseconds wait) {
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) return {CopyOutcome::NoWorkingFile, {}, {}};
  // The batch's data is worth more than the pause: a stop ends the wait, not the copy.
  SleepUnlessStopped(stop, wait);
  return CopyToNewDatedFile(source, dir);
}

}  // namespace zepra
