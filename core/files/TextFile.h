// Whole files replaced in one step: written to a temporary file and renamed over the old one.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace zepra {

// Writes all of `data` to `fd`, again after EINTR; 0 or the errno that stopped it.
int WriteAll(int fd, std::string_view data);
// Makes new, linked or renamed names in `dir` survive a power cut.
void SyncFolder(const std::filesystem::path& dir);

// A replacement of `path` written in parts. The temporary has a name of its
// own, created exclusively in the target's folder (or no name at all while it
// is written), so a file someone else put there is never written into. The
// new file keeps the permissions of the one it replaces. Commit() syncs the
// data before the rename, so a crash leaves either the old file or the new
// one, whole; without Commit() the old file stays and nothing is left behind.
class FileReplacement {
 public:
  explicit FileReplacement(std::filesystem::path path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False once anything failed; Error() then says why.
  bool Write(std::string_view data);
  // 0 when the file was replaced, else the errno or kNotRegular that stopped it
  // (ErrorText gives it in words).
  int Commit();
  int Error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path dir_;
  std::filesystem::path tmp_;  // empty while the file has no name
  struct stat old_ {};
  bool keepMode_ = false;
  int fd_ = -1;
  int error_ = 0;
};

// The whole of `data` as the new `path`; what Commit() returns.
int ReplaceFile(const std::filesystem::path& path, std::string_view data);

}  // namespace zepra
