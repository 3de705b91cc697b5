// Recording control and files as the Table page drives them: duration plans, BEGIN/STOP, loading and saving.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/ChartHistory.h"
#include "core/recording/RecordingControl.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/Notifier.h"

namespace zepra {

// The duration choices of the Table page, in seconds.
inline constexpr std::array<const char*, 8> kDurationEntries = {"5", "10", "20", "30", "60", "300", "600", "1800"};
inline constexpr const char* kDefaultDuration = "60";

// Qt's form of the open-file filter "(*.dat)|*.dat||".
inline constexpr const char* kRecordingFilter = "Recordings (*.dat)";
inline constexpr const char* kRecordingExtension = "dat";

// The duration text read like wcstol in automatic base: leading blanks and a
// sign, "0x" hexadecimal, leading "0" octal, stops at the first stray
// character ("60s" is 60). Returns 0 for text that is not usable as a
// duration: no digits, zero, negative, or too long to count in milliseconds.
long ParseDurationSeconds(const std::wstring& text);

// nullopt when the duration is refused ("Sampling Error!").
std::optional<RecordPlan> PlanRecording(long seconds);

// The seven column texts of one list row.
using RowTexts = std::array<std::string, 7>;
// A live row from LastRecord ("1" in the flag column).
RowTexts LiveRowTexts(const SampleRecordBytes& record);
// A row loaded from the working file ("   1" in the flag column).
RowTexts LoadedRowTexts(const SampleFields& fields);

// Milliseconds since midnight of a record's time stamp.
int TimeOfDayMs(const SampleFields& fields);

// Time stamps of successive records as milliseconds that keep counting past
// midnight: a step back of more than half a day is the clock passing 00:00.
class ContinuousTime {
 public:
  long long Next(const SampleFields& fields);

 private:
  long long dayOffset_ = 0;
  long long previous_ = 0;
  bool first_ = true;
};

struct LoadedRecording {
  bool opened = false;        // false: the working file could not be opened; the chart is untouched
  std::vector<RowTexts> rows;  // at most ChartHistory::kMaxSamples, in file order
  std::string problem;         // why the file is not a recording (then no rows and an empty chart)
};
// Reads at most 200 whole records of "file.mot" in `dir` into rows and the
// chart slots. Elapsed times keep counting past midnight.
LoadedRecording LoadWorkingFile(const std::filesystem::path& dir, ChartHistory& chart);

// SAVE-DATA, first half: "Wait For !" while a recording is busy, "Not File !"
// without a working file, then the user's Yes. Returns the locked working
// file when the copy should be made.
std::optional<LockedFile> PrepareSave(const RecordingControl& rec, const std::filesystem::path& dir,
                                      Notifier& notifier);
// SAVE-DATA, second half (a second later): the copy to a new dated file,
// whose path goes to `made`.
bool FinishSave(LockedFile& source, const std::filesystem::path& dir, Notifier& notifier,
                std::filesystem::path* made = nullptr);

// No recording comes near this size (a batch is at most 199 records); a
// bigger chosen file is refused instead of being copied.
inline constexpr long long kMaxRecordingBytes = 1 << 20;

// LOAD-DATA: copies a chosen dated file over the working file. Returns true
// when the working file was replaced and should be loaded, with the chosen
// file in `loaded`. A file that is no recording is refused and copies nothing.
bool LoadData(const std::filesystem::path& dir, Notifier& notifier, std::string* loaded = nullptr);

}  // namespace zepra
