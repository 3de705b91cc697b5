// Recording files: the 15-byte SampleRecord, the locked working file, 64-byte block copies, dated names.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>

namespace zepra {

constexpr std::size_t kSampleRecordSize = 15;
using SampleRecordBytes = std::array<std::uint8_t, kSampleRecordSize>;

constexpr const char* kWorkingFileName = "file.mot";

struct LocalTimeMs {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTimeMs NowLocal();

// Decoded fields of one record; values are the raw wire numbers (tenths etc.).
struct SampleFields {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int rpm = 0;          // unsigned
  int voltage = 0;      // unsigned, tenths of a volt
  int current = 0;      // signed, tenths of an ampere
  int controllerTemp = 0;  // signed, tenths of a degree
  int motorTemp = 0;       // signed, tenths of a degree
};

// Time of day, then status INFO bytes 0-7 and 18-19 as they stand in the
// 31-byte status frame (`frame` starts at SOI; all zero when none was found).
SampleRecordBytes MakeSampleRecord(const LocalTimeMs& t, std::span<const std::uint8_t, 31> statusFrame);
SampleFields DecodeSampleRecord(std::span<const std::uint8_t, kSampleRecordSize> record);

// Why these bytes cannot be a record ("the hour is 123 (0 to 23)"), or empty.
// A record cut short at the end of a file is checked as far as it goes.
std::string RecordTimeProblem(std::span<const std::uint8_t> record);

// "%d-%d-%d-%d-%d-%d.dat" of year, month, day, hour, minute, second.
std::string DatedFileName(const LocalTimeMs& t);

// A file held with an exclusive advisory lock. The poller holds the working
// file this way for a whole batch; every other opener uses a non-blocking
// lock and fails while the batch runs. Only regular files are used: a
// symbolic link, a FIFO or a device under one of our names is refused,
// and opening never blocks.
class LockedFile {
 public:
  enum class Mode {
    Read,
    Write,      // creates, and truncates once locked
    Keep,       // creates, keeps what is there (a batch truncates at its first record)
    CreateNew,  // only a file that does not exist yet
  };
  LockedFile() = default;
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  static LockedFile Open(const std::filesystem::path& path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends one whole record with a single unbuffered write; false when it could not be written.
  bool Append(std::span<const std::uint8_t> bytes);
  // Reads up to `out.size()` bytes; returns the count, 0 at the end, -1 on error.
  long Read(std::span<std::uint8_t> out);
  bool Write(std::span<const std::uint8_t> bytes);
  bool Rewind();
  bool Truncate();
  // Size in bytes, -1 when unknown.
  long long Size() const;
  void Close();
  // Why the last open or write failed, in plain words ("No space left on device").
  std::string Reason() const;
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;  // errno, or kNotRegular
};

// Error() of a name that exists but is no regular file.
constexpr int kNotRegular = -1;
// Plain words for an errno value or kNotRegular.
std::string ErrorText(int error);

// Copies in blocks of 64 bytes until a read returns fewer; closes both files.
// On failure the reason is in the failing file's Reason().
bool BlockCopy(LockedFile& source, LockedFile& destination);

// Creates the dated file for `t` in `dir` without ever replacing one: a name
// that is taken gets "_2", "_3" ... before ".dat". `path` receives the name
// tried last.
LockedFile CreateDatedFile(const std::filesystem::path& dir, const LocalTimeMs& t, std::filesystem::path& path);

}  // namespace zepra
