/*
 * Implements the temporary-folder and whole-file helpers the tests share. Folder names join the
 * process id, a process-wide counter and a random number, so two test processes, or two TempDirs
 * in one process, get different folders.
 */
#include "tests/support/SimFixture.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace zepra::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("zepra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads until the end of the stream; a file that cannot be opened gives an empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<std::filesystem::path> DatedFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  // Only the folder itself is listed, not its subfolders, in directory_iterator's order.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".dat") out.push_back(e.path());
  return out;
}

}  // namespace zepra::test
