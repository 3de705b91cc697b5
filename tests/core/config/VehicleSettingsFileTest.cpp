/*
 * Exercises VehicleSettingsFile, which loads a ten-byte record into VehicleSettings and saves it
 * back, and DefaultSettingsPath. Each test sets up a situation on disk under a fresh temporary
 * folder, runs Load and then Save on the same object, and checks the returned flags, the optional
 * reason string and the bytes left behind. The record holds WheelDiameter in tenths and GearRatio
 * in hundredths as big-endian 16-bit numbers, so any finer fraction is cut off. Load refuses
 * symlinks and other non-regular files, and Save replaces the whole file without leaving a
 * temporary beside it.
 */
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/config/VehicleSettingsFile.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::ReadAll;
using test::WriteAll;


class VehicleSettingsFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The zepra folder does not exist yet, so the first Load has to create it along with the empty
  // file.
  std::filesystem::path path = dir.path() / "zepra" / "radio.sav";
  VehicleSettings v;
};

TEST_F(VehicleSettingsFileTest, FirstRunCreatesEmptyFileThenWritesDefaults) {
  VehicleSettingsFile file(path);
  file.Load(v);
  EXPECT_TRUE(std::filesystem::exists(path));
  // An empty file leaves every field at its default, whereas a file with only some bytes present
  // reads the missing ones as zero (see the short-file test).
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 50.0);
  EXPECT_DOUBLE_EQ(v.GearRatio, 10.25);
  EXPECT_EQ(v.ComPort, 1);
  EXPECT_EQ(v.Direction, 1);
  ASSERT_TRUE(file.Save(v));
  const Bytes b = ReadAll(path);
  // Only the first six bytes are checked: 0x01F4 is 500, which is 50.0 in tenths; 0x0401 is 1025,
  // which is 10.25 in hundredths; then ComPort 1 and Direction 1.
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0x01, 0xF4, 0x04, 0x01, 0x01, 0x01}));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST_F(VehicleSettingsFileTest, LoadsStoredValues) {
  std::filesystem::create_directories(path.parent_path());
  // Read the same way: 0x020D is 525, giving 52.5; 0x03E8 is 1000, giving 10.0; then ComPort 3 and
  // Direction 2. The last four bytes are not checked.
  WriteAll(path, {0x02, 0x0D, 0x03, 0xE8, 0x03, 0x02, 0xAA, 0xBB, 0xCC, 0xDD});
  VehicleSettingsFile(path).Load(v);
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 52.5);
  EXPECT_DOUBLE_EQ(v.GearRatio, 10.0);
  EXPECT_EQ(v.ComPort, 3);
  EXPECT_EQ(v.Direction, 2);
}

// Each round loads what the round before it saved, so any value that came back changed would be
// saved changed again; 52.55 is cut to 52.5, not rounded to 52.6.
TEST_F(VehicleSettingsFileTest, FractionIsCutOffAndTypedValuesDoNotCreep) {
  const std::pair<double, double> cases[] = {{52.55, 52.5}, {10.1, 10.1}, {0.3, 0.3}};
  for (auto [typed, back] : cases) {
    VehicleSettingsFile file(path);
    file.Load(v);
    v.WheelDiameter = typed;
    v.GearRatio = typed;
    ASSERT_TRUE(file.Save(v));
    VehicleSettings again;
    VehicleSettingsFile(path).Load(again);
    EXPECT_DOUBLE_EQ(again.WheelDiameter, back) << typed;
  }
  v.WheelDiameter = 52.55;
  v.GearRatio = 10.1;
  const VehicleSettingsBytes b = EncodeVehicleSettings(v);
  // The encoding itself: 52.55 gives 525 tenths, not 526, and 10.1 gives 1010 hundredths.
  EXPECT_EQ(b[0] << 8 | b[1], 525);
  EXPECT_EQ(b[2] << 8 | b[3], 1010);
}

TEST_F(VehicleSettingsFileTest, ShortFileReadsMissingBytesAsZero) {
  std::filesystem::create_directories(path.parent_path());
  WriteAll(path, {0x02, 0x0D, 0x03});
  VehicleSettingsFile(path).Load(v);
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 52.5);
  // Only three bytes exist, so GearRatio's low byte reads as zero: 0x0300 is 768, giving 7.68;
  // ComPort and Direction read as 0.
  EXPECT_DOUBLE_EQ(v.GearRatio, 7.68);
  EXPECT_EQ(v.ComPort, 0);
  EXPECT_EQ(v.Direction, 0);
}

TEST_F(VehicleSettingsFileTest, UnwritableFolderKeepsDefaultsAndSaysWhy) {
  // The folder's place is taken by a plain file, so nothing can be written there.
  WriteAll(dir.path() / "zepra", {0x42});
  VehicleSettingsFile file(path);
  v.WheelDiameter = 60.0;
  // The failing Load leaves v as the caller set it and does not restore the defaults.
  EXPECT_FALSE(file.Load(v));
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 60.0);
  std::string why;
  EXPECT_FALSE(file.Save(v, &why));
  EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
  // Neither call changed the plain file standing in the folder's place.
  EXPECT_EQ(ReadAll(dir.path() / "zepra"), Bytes{0x42});
}

// Read as the user "nobody" would, in a folder only readable to it.
TEST_F(VehicleSettingsFileTest, ReadOnlyFolderIsStillRead) {
  std::filesystem::create_directories(path.parent_path());
  WriteAll(path, {0x02, 0x0D, 0x03, 0xE8, 0x03, 0x02});
  // The parent stays traversable, while the zepra folder loses write permission for everyone.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0555));
  // Root passes permission checks, so a root run switches this thread's file-system uid to 65534,
  // which makes the 0555 folder apply.
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);  // this thread's file checks drop root's override
  VehicleSettingsFile file(path);
  const bool loaded = file.Load(v);
  std::string why;
  const bool saved = file.Save(v, &why);
  // Switched back before restoring permissions, so the chmod below runs as the owner.
  if (root) ::setfsuid(0);
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));
  EXPECT_TRUE(loaded);
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 52.5);
  EXPECT_EQ(v.Direction, 2);
  // Reading from the read-only folder works, but saving has to write in it and fails.
  EXPECT_FALSE(saved);
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
}

TEST_F(VehicleSettingsFileTest, NoRegularFileIsReadOrReplaced) {
  std::filesystem::create_directories(path.parent_path());
  WriteAll(dir.path() / "other", {0x02, 0x0D});
  // The link points at a readable regular file, so the only thing Load can be refusing is the link
  // itself.
  std::filesystem::create_symlink(dir.path() / "other", path);
  VehicleSettingsFile file(path);
  std::string why;
  EXPECT_FALSE(file.Load(v, &why));
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  EXPECT_DOUBLE_EQ(v.WheelDiameter, 50.0);
  EXPECT_FALSE(file.Save(v));
  // Save refuses as well, and the link is not replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_FALSE(VehicleSettingsFile(path).Load(v, &why));  // at once: no writer needed
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

TEST_F(VehicleSettingsFileTest, SaveReplacesWholeFile) {
  std::filesystem::create_directories(path.parent_path());
  WriteAll(path, Bytes(32, 0xEE));  // longer than a record: nothing of it may survive
  VehicleSettingsFile file(path);
  file.Load(v);
  ASSERT_TRUE(file.Save(v));
  // The file ends at ten bytes, so none of the 32 old bytes remains past the record.
  EXPECT_EQ(ReadAll(path).size(), 10u);
}

TEST(VehicleSettingsPathTest, FollowsXdgConfigHome) {
  // setenv may invalidate getenv's pointer, so the old value is copied into a string first.
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/srv/cfg", 1);
  EXPECT_EQ(DefaultSettingsPath(), std::filesystem::path("/srv/cfg/zepra/radio.sav"));
  // A relative XDG_CONFIG_HOME is not used; the path then falls back to one ending in
  // .config/zepra/radio.sav.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(DefaultSettingsPath().filename(), "radio.sav");
  EXPECT_EQ(DefaultSettingsPath().parent_path().parent_path().filename(), ".config");
  // Puts the caller's environment back, unsetting the variable if it was unset before.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zepra
