// Recordings as CSV for spreadsheets: one row per SampleRecord with its local date and time.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/recording/SampleRecord.h"
#include "core/screen/Notifier.h"

namespace zepra {

inline constexpr const char* kCsvFilter = "CSV files (*.csv)";
inline constexpr const char* kCsvExtension = "csv";

// Records keep only the time of day. The date comes from the moment the
// recording was finished (a dated name's time, else the file's change time):
// the last record lies on the latest day that does not put it after `finished`.
// Every value column holds the Table page's text for the record, without the
// padding spaces a spreadsheet would take for text.
std::string RecordingCsv(std::span<const std::uint8_t> records, const LocalTimeMs& finished);

// Why `bytes` are not a recording ("record 3: the hour is 123 (0 to 23)"), or
// empty. Only a cut tail is forgiven: its bytes are checked as far as they go.
std::string RecordingProblem(std::span<const std::uint8_t> bytes);

// The time a dated name ("2024-3-7-9-5-30.dat") stands for.
std::optional<LocalTimeMs> TimeOfDatedName(const std::string& fileName);

// Reads a recording ("file.mot" or a dated copy) and writes its CSV; an
// error text naming the file and the reason, or empty on success. A file
// with a record that cannot be one is refused before anything is written.
// The file is read twice and never held whole, so memory stays flat at any
// size. The target is written through a temporary file, so a failed export
// leaves nothing half-written. `finished` overrides the time taken from a
// dated name or the file's change time.
std::string ExportRecordingCsv(const std::filesystem::path& recording, const std::filesystem::path& csv,
                               std::optional<LocalTimeMs> finished = std::nullopt);
// The Table page's export: the working file in `dir`, holding the recording
// called `recordingName` (a dated name without ".dat" gives the dates), to a
// CSV file the user chooses. Returns true when the file was written, its
// path in `written`; a failure is told.
bool ExportWorkingFile(const std::filesystem::path& dir, const std::string& recordingName, Notifier& notifier,
                       std::string* written = nullptr);

// The CSV name beside a recording: "x.dat" -> "x.csv".
std::filesystem::path CsvNameFor(const std::filesystem::path& recording);

}  // namespace zepra
