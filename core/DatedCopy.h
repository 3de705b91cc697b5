// Copying the finished working file to its dated recording file.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>

#include "core/Notifier.h"
#include "core/RecordingControl.h"

namespace zepra {

constexpr std::chrono::milliseconds kDatedCopyWait{1000};

enum class CopyOutcome { Copied, Skipped, NoWorkingFile, CannotCreate, Failed };

// Waits `wait` (cut short by a stop request), then copies "file.mot" in `dir`
// to the file named after the local time, replacing one of the same name. A
// dated file that cannot be created is reported with "Not Open File !".
CopyOutcome CopyWorkingFileToDated(const std::filesystem::path& dir, Notifier& notifier, std::stop_token stop,
                                   std::chrono::milliseconds wait = kDatedCopyWait);

// The poller's copy at the end of a batch: does nothing while RecordRemaining is not 0.
CopyOutcome CopyToDated(const RecordingControl& recording, const std::filesystem::path& dir, Notifier& notifier,
                        std::stop_token stop, std::chrono::milliseconds wait = kDatedCopyWait);

// Sleeps `d` or until a stop is requested; false when the stop came.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d);

}  // namespace zepra
