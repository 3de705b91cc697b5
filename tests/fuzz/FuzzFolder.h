// A working folder for the fuzz targets that write files, removed at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zepra::fuzz {

class Folder {
 public:
  // tmpfs when there is one: the code under test syncs what it writes, which on a disk slows every run.
  Folder() {
    std::error_code ec;
    std::string tmpl = std::string(std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp") +
                       "/zepra-fuzz-XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::filesystem::path path;
};

}  // namespace zepra::fuzz
