/*
 * Keeps the vehicle settings in a small binary file, plus a text note beside it for failures met
 * at exit. EncodeVehicleSettings packs wheel diameter and gear ratio as big-endian fixed-point
 * words, followed by two single bytes, and DecodeVehicleSettings reverses this. Load records
 * whether the name could be read. After a Load that failed, Save refuses to write and hands back
 * Load's message. AppendExitNote adds to the note, and TakeExitNote reads it once and deletes it.
 */
#include "core/config/VehicleSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/files/TextFile.h"
#include "core/files/UserFolders.h"
#include "core/recording/SampleRecord.h"

namespace zepra {
namespace {

// The value times `scale`, fraction cut off, modulo 65536. The small nudge keeps
// a typed 10.1 from becoming 1009 (10.1 x 100 is 1009.999... in binary), which
// would make the value creep down on every exit.
std::uint16_t ScaledWord(double value, double scale) {
  if (!std::isfinite(value)) return 0;
  const double scaled = value * scale;
  const double cut = std::trunc(scaled + (scaled >= 0 ? 1e-6 : -1e-6));
  // fmod keeps the sign, and the mask turns a negative into its two's-complement word. A wheel of
  // 6553.6 scales to 65536 and wraps to 0, while -1.0 at scale 10 gives -10 and is stored as
  // 65526.
  const auto whole = static_cast<long long>(std::fmod(cut, 65536.0));
  return std::uint16_t(whole & 0xFFFF);
}

}  // namespace

std::filesystem::path DefaultSettingsPath() { return XdgFolder("XDG_CONFIG_HOME", ".config") / "zepra" / "radio.sav"; }

VehicleSettingsBytes EncodeVehicleSettings(const VehicleSettings& v) {
  VehicleSettingsBytes b{};
  const std::uint16_t wheel = ScaledWord(v.WheelDiameter, 10.0);
  const std::uint16_t ratio = ScaledWord(v.GearRatio, 100.0);
  // A wheel of 65.5 scales to 655 and is stored high byte first, as 2 then 143; bytes 6 to 9 stay
  // zero.
  b[0] = std::uint8_t(wheel >> 8);
  b[1] = std::uint8_t(wheel & 0xFF);
  b[2] = std::uint8_t(ratio >> 8);
  b[3] = std::uint8_t(ratio & 0xFF);
  b[4] = std::uint8_t(v.ComPort);
  b[5] = std::uint8_t(v.Direction);
  return b;
}

void DecodeVehicleSettings(const std::uint8_t* bytes, std::size_t size, VehicleSettings& v) {
  VehicleSettingsBytes b{};
  // Only the first size bytes are copied. A 3-byte file therefore gives a gear ratio whose low
  // byte is 0, and a zero ComPort and Direction.
  for (std::size_t i = 0; i < std::min(size, b.size()); ++i) b[i] = bytes[i];
  v.WheelDiameter = (b[0] * 256 + b[1]) / 10.0;
  v.GearRatio = (b[2] * 256 + b[3]) / 100.0;
  v.ComPort = b[4];
  v.Direction = b[5];
}

bool VehicleSettingsFile::Load(VehicleSettings& v, std::string* failure) {
  usable_ = true;
  loadFailure_.clear();
  // Read-only: the folder may be read-only and the values still worth having.
  // No symlink is followed and a FIFO does not hold the start-up.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // Only a missing name counts as a first run; any other open error falls through to the failure
  // branch below.
  if (fd < 0 && errno == ENOENT) {
    // Created empty, as on a first run; a read-only folder simply keeps none.
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    const int created = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (created >= 0) ::close(created);
    return true;
  }
  struct stat st {};
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) error = kNotRegular;
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    usable_ = false;
    loadFailure_ = path_.string() + " cannot be read: " + ErrorText(error) +
                   ".\nThe default vehicle settings are used, and the file is left as it is.";
    if (failure) *failure = loadFailure_;
    return false;
  }
  std::uint8_t buf[kVehicleSettingsSize] = {};
  std::size_t got = 0;
  // Reads up to the 10 record bytes and retries after a signal; end of file or a read error stops
  // it, keeping what was already read.
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  // An empty file, such as the one the first-run branch leaves, keeps the defaults already in v.
  if (got > 0) DecodeVehicleSettings(buf, got, v);
  return true;
}

bool VehicleSettingsFile::Save(const VehicleSettings& v, std::string* failure) const {
  const auto fail = [&](int error) {
    if (failure) *failure = "The vehicle settings cannot be saved to " + path_.string() + ": " + ErrorText(error) + ".";
    return false;
  };
  // Gives Load's reason again, so the user sees why nothing was written.
  if (!usable_) {
    if (failure) *failure = loadFailure_;
    return false;
  }
  const VehicleSettingsBytes bytes = EncodeVehicleSettings(v);
  std::error_code ec;
  // Made again in case the folder was removed since Load; if it still cannot exist, the error
  // comes back from ReplaceFile.
  std::filesystem::create_directories(path_.parent_path(), ec);
  const int error =
      ReplaceFile(path_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return error == 0 || fail(error);
}

std::filesystem::path ExitNotePath(const std::filesystem::path& settingsPath) {
  return settingsPath.parent_path() / "last-exit.txt";
}

bool AppendExitNote(const std::filesystem::path& note, const std::string& text) {
  const int fd = ::open(note.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st {};
  // A name that is no regular file, such as a FIFO or folder, gets nothing written and the call
  // reports false.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::string paragraph = text + "\n";
  for (std::size_t done = 0; ok && done < paragraph.size();) {
    const ssize_t n = ::write(fd, paragraph.data() + done, paragraph.size() - done);
    if (n > 0) done += std::size_t(n);
    else ok = n < 0 && errno == EINTR;
  }
  return ::close(fd) == 0 && ok;
}

std::string TakeExitNote(const std::filesystem::path& note) {
  const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[4096];
  while (regular && text.size() < sizeof buf) {
    const ssize_t n = ::read(fd, buf, sizeof buf - text.size());
    if (n > 0) text.append(buf, std::size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fd);
  // Only a regular file is removed, so a FIFO or folder under the name stays.
  if (regular) ::unlink(note.c_str());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace zepra
