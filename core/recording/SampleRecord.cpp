/*
 * Writes and reads the 15-byte sample record and manages the files that hold records.
 * MakeSampleRecord packs the time of day and the model's recorded channels from a status frame.
 * DecodeSampleRecord reads them back through the same channel table by using each channel's record
 * offset. LockedFile owns one descriptor under an exclusive flock: Open refuses non-regular files
 * and busy locks, Append adds whole records, and Read, Write and BlockCopy move bytes.
 * DatedFileName and CreateDatedFile name the copies, and ErrorText gives the words that Reason()
 * returns.
 */
#include "core/recording/SampleRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "model/ControllerModel.h"

namespace zepra {

// The millisecond is the epoch milliseconds mod 1000, so a clock at 12:00:05.250 gives 250.
LocalTimeMs NowLocal() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms)};
}

// Bytes 0 to 4 hold the hour, minute and second, then the millisecond high byte first, so 250
// becomes 0x00 0xFA. A channel with a record offset of zero or more is copied from frame byte 6
// plus its offset, two bytes for a word and one otherwise. Channels with a negative record offset
// are skipped and leave zeros.
SampleRecordBytes MakeSampleRecord(const LocalTimeMs& t, std::span<const std::uint8_t, 31> frame) {
  SampleRecordBytes r{};
  r[0] = std::uint8_t(t.hour);
  r[1] = std::uint8_t(t.minute);
  r[2] = std::uint8_t(t.second);
  r[3] = std::uint8_t(t.millisecond >> 8);
  r[4] = std::uint8_t(t.millisecond & 0xFF);
  for (const StatusChannel& c : StandardModel().Channels()) {
    if (c.recordOffset < 0) continue;
    const int bytes = c.width == FieldWidth::Word ? 2 : 1;
    for (int k = 0; k < bytes; ++k)
      r[std::size_t(c.recordOffset + k)] = frame[std::size_t(6 + c.offset + k)];
  }
  return r;
}

// ChannelRaw gets a copy of the channel whose offset is swapped for its record offset, so the
// frame's decoding is reused on the record's layout.
SampleFields DecodeSampleRecord(std::span<const std::uint8_t, kSampleRecordSize> r) {
  const auto recorded = [&](const char* key) {
    const StatusChannel* c = StandardModel().Channel(key);
    StatusChannel at = *c;
    at.offset = c->recordOffset;
    return ChannelRaw(at, r);
  };
  return {r[0],
          r[1],
          r[2],
          int(r[3] << 8 | r[4]),
          recorded("motor_speed"),
          recorded("battery_voltage"),
          recorded("battery_current"),
          recorded("controller_temperature"),
          recorded("motor_temperature")};
}

// Only the bytes present are checked. With four bytes, only the millisecond's high byte is known,
// and anything above 3 (999 >> 8) already means at least 1024. With five bytes, 0x03 0xE8 is 1000
// and is refused.
std::string RecordTimeProblem(std::span<const std::uint8_t> r) {
  struct Part {
    const char* name;
    int max;
  };
  // Leap seconds may give a 60th second.
  static constexpr Part kParts[] = {{"hour", 23}, {"minute", 59}, {"second", 60}};
  for (std::size_t i = 0; i < 3 && i < r.size(); ++i)
    if (r[i] > kParts[i].max)
      return std::string("the ") + kParts[i].name + " is " + std::to_string(r[i]) + " (0 to " +
             std::to_string(kParts[i].max) + ")";
  if (r.size() >= 5) {
    const int ms = r[3] << 8 | r[4];
    if (ms > 999) return "the millisecond is " + std::to_string(ms) + " (0 to 999)";
  } else if (r.size() == 4 && r[3] > 999 >> 8) {
    return "the millisecond is at least " + std::to_string(r[3] << 8) + " (0 to 999)";
  }
  return {};
}

// Fields are not zero-padded, so minute 5 appears as 5, not 05.
std::string DatedFileName(const LocalTimeMs& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d-%d-%d-%d-%d-%d.dat", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

LockedFile::~LockedFile() { Close(); }

// The moved-from object is left at -1, so its destructor cannot close the descriptor or drop the
// lock now held here.
LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

// The steps run in a fixed order: open without truncating, check for a regular file, take the lock
// without waiting, and only then truncate for Write. A failure after open closes the descriptor
// and leaves fd_ at -1 with error_ set.
LockedFile LockedFile::Open(const std::filesystem::path& path, Mode mode) {
  LockedFile f;
  // Never O_TRUNC before the lock is ours: that would empty a batch in progress.
  int flags = O_RDONLY;
  if (mode == Mode::Write || mode == Mode::Keep) flags = O_RDWR | O_CREAT;
  if (mode == Mode::CreateNew) flags = O_RDWR | O_CREAT | O_EXCL;
  // No symlink is followed (a planted one would point our writes elsewhere)
  // and a FIFO must not hold the open for good.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    f.error_ = errno;
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    f.error_ = kNotRegular;
    ::close(fd);
    return f;
  }
  // EWOULDBLOCK here means another holder keeps the lock. Keep and CreateNew never truncate.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (mode == Mode::Write && ::ftruncate(fd, 0) != 0)) {
    f.error_ = errno;
    ::close(fd);
    return f;
  }
  f.fd_ = fd;
  return f;
}

bool LockedFile::Truncate() {
  if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0) return true;
  error_ = fd_ >= 0 ? errno : EBADF;
  return false;
}

long long LockedFile::Size() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// EWOULDBLOCK comes from the non-blocking flock and ELOOP from O_NOFOLLOW meeting a link, so both
// get words naming the cause.
std::string ErrorText(int error) {
  if (error == kNotRegular) return "it is not a regular file";
  if (error == ELOOP) return "it is a symbolic link";
  if (error == EWOULDBLOCK) return "it is in use by a recording";
  return std::strerror(error);
}

std::string LockedFile::Reason() const { return ErrorText(error_); }

// Tries the plain name, then _2 up to _1000, and O_EXCL makes taking a name atomic. Any error
// other than EEXIST stops the loop at once. If all 1000 names are taken, the result is closed with
// EEXIST.
LockedFile CreateDatedFile(const std::filesystem::path& dir, const LocalTimeMs& t, std::filesystem::path& path) {
  const std::string name = DatedFileName(t);
  const std::string stem = name.substr(0, name.size() - 4);  // without ".dat"
  LockedFile f;
  for (int n = 1; n <= 1000; ++n) {
    path = dir / (n == 1 ? name : stem + "_" + std::to_string(n) + ".dat");
    f = LockedFile::Open(path, LockedFile::Mode::CreateNew);
    if (f.IsOpen() || f.Error() != EEXIST) break;
  }
  return f;
}

bool LockedFile::Append(std::span<const std::uint8_t> bytes) {
  // One unbuffered write per record hands it to the kernel at once, so a crash
  // of the program loses at most that record; a disk sync per sample would
  // cost more than the 2 ms sampling interval.
  const off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
  // The end offset is taken before writing, and the seek also places the write there. A failed
  // write is cut back to this length.
  if (end < 0) {
    error_ = fd_ < 0 ? EBADF : errno;
    return false;
  }
  if (Write(bytes)) return true;
  // A record cut short by a full disk would pass for a whole one; drop it.
  [[maybe_unused]] const int cut = ::ftruncate(fd_, end);
  return false;
}

// Short reads and EINTR are retried, so a count below out.size() only means the end of the file
// was reached.
long LockedFile::Read(std::span<std::uint8_t> out) {
  if (fd_ < 0) return -1;
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return -1;
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  return long(got);
}

bool LockedFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a full disk (ENOSPC), so the loop cannot spin.
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    put += std::size_t(n);
  }
  return true;
}

bool LockedFile::Rewind() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

void LockedFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

// Read fills the block unless the file ends, so a count below 64 marks the end, and a length that
// is a multiple of 64 ends on a read of 0. Both files are closed on every path, which drops their
// locks.
bool BlockCopy(LockedFile& source, LockedFile& destination) {
  std::uint8_t block[64];
  bool ok = true;
  for (;;) {
    const long n = source.Read(block);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n > 0 && !destination.Write(std::span(block, std::size_t(n)))) {
      ok = false;
      break;
    }
    if (n < long(sizeof block)) break;
  }
  source.Close();
  destination.Close();
  return ok;
}

}  // namespace zepra
