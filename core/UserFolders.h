// Where a user's files go: the XDG base folders, the recordings folder, the one-instance lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
// does not read the first one's answers: an flock on a file in the user's
// runtime folder. Released when the object goes (or the process ends).
class InstanceLock {
 public:
  enum class Result { Acquired, HeldByAnother, Failed };

  explicit InstanceLock(std::filesystem::path file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result result() const { return result_; }
  const std::filesystem::path& file() const { return file_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  Result result_ = Result::Failed;
  std::string error_;
};

// $XDG_RUNTIME_DIR/zepra.lock, or /tmp/zepra-UID when there is no runtime folder.
std::filesystem::path DefaultInstanceLockPath();

}  // namespace zepra
