// Where a user's files go: the XDG base folders, the recordings folder, the one-instance lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zepra {

// $`var` when it is an absolute path, else `underHome` in the home folder
// (for example XdgFolder("XDG_DATA_HOME", ".local/share")).
std::filesystem::path XdgFolder(const char* var, const char* underHome);

// $XDG_DATA_HOME/zepra/recordings, or ~/.local/share/zepra/recordings.
std::filesystem::path DataRecordingsFolder();

// The recordings folder: the one asked for, else the current folder when the
// program was started from a terminal and may write there, else `dataFolder`
// (a start from the desktop menu, whose current folder is nobody's choice).
std::filesystem::path ChooseRecordingsFolder(const std::optional<std::filesystem::path>& asked, bool fromDesktop,
                                             const std::filesystem::path& current, bool currentWritable,
                                             const std::filesystem::path& dataFolder);

// Creates the folder (and its parents) when missing; the error in words, or empty.
std::string EnsureFolder(const std::filesystem::path& dir);

// Held while this program talks to the real controller, so a second copy
// does not read the first one's answers: an flock on a file in a folder of
// the user's own. Only a real folder owned by the user, open to nobody else,
// and a regular file owned by the user are taken (no symlink is followed):
// anything else, such as an entry another user planted in /tmp, is Failed
// and locks nothing. Released when the object goes (or the process ends).
class InstanceLock {
 public:
  enum class Result { Acquired, HeldByAnother, Failed };

  // `probeOnly`: the file is neither created nor kept locked; Result tells
  // whether some other holder has it.
  explicit InstanceLock(std::filesystem::path file, bool probeOnly = false);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result result() const { return result_; }
  const std::filesystem::path& file() const { return file_; }
  const std::string& error() const { return error_; }

 private:
  void Open(bool probeOnly);
  void Fail(std::string why);

  std::filesystem::path file_;
  int fd_ = -1;
  Result result_ = Result::Failed;
  std::string error_;

  friend std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::vector<std::filesystem::path>& places);
};

// Where the lock may live, best first: `runtime`/zepra.lock when that is a
// folder of the user's own, `sharedTmp`/zepra-UID/zepra.lock, then
// `ownFolder`/zepra.lock (a folder nobody else can plant anything in).
std::vector<std::filesystem::path> InstanceLockPlaces(const char* runtime, const std::filesystem::path& sharedTmp,
                                                      const std::filesystem::path& ownFolder);

// The places for this user: $XDG_RUNTIME_DIR, /tmp, then ~/.cache/zepra.
std::vector<std::filesystem::path> DefaultInstanceLockPlaces();

// Locks the first place that can be used. Places after it are only checked:
// a copy that fell back to one while something blocked an earlier place
// still turns this one away. Failed (with every reason) only when no place
// can be used.
std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::vector<std::filesystem::path>& places);

}  // namespace zepra
