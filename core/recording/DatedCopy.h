// Copying a recording to a new dated file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "core/recording/SampleRecord.h"

namespace zepra {

constexpr std::chrono::milliseconds kDatedCopyWait{1000};

enum class CopyOutcome { Copied, NoWorkingFile, Empty, Failed };

struct DatedCopyResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::filesystem::path path;  // the dated file made (or tried)
  std::string failure;         // what to tell the user when outcome is Failed
};

// A dated copy in the making is named this and six random characters.
inline constexpr const char* kCopyTemporaryPrefix = ".file.mot.copy-";

// Told the bytes copied so far after each block; false fails the copy as a
// failed write would. Lets tests slow a copy down or break it.
using CopyProgress = std::function<bool(std::size_t copied)>;

// Copies `source` from its start to a dated file in `dir` named after the
// local time now; a name already taken gets a suffix, nothing is replaced.
// The dated name appears only once the whole copy is on the disk, so no cut
// or failed copy ever carries it. An empty source makes no file.
DatedCopyResult CopyToNewDatedFile(LockedFile& source, const std::filesystem::path& dir,
                                   const CopyProgress& progress = {});

// Waits `wait` (cut short by a stop request), then copies "file.mot" in `dir`.
DatedCopyResult CopyWorkingFileToDated(const std::filesystem::path& dir, std::stop_token stop,
                                       std::chrono::milliseconds wait = kDatedCopyWait);

// Sleeps `d` or until a stop is requested; false when the stop came.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d);

}  // namespace zepra
