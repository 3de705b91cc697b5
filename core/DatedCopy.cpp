#include "core/DatedCopy.h"

#include <condition_variable>
#include <mutex>

#include "core/SampleRecord.h"

namespace zepra {

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d) {
  if (stop.stop_requested()) return false;
  if (d.count() <= 0) return true;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

CopyOutcome CopyWorkingFileToDated(const std::filesystem::path& dir, Notifier& notifier, std::stop_token stop,
                                   std::chrono::milliseconds wait) {
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) return CopyOutcome::NoWorkingFile;
  source.Rewind();
  // The batch's data is worth more than the pause: a stop ends the wait, not the copy.
  SleepUnlessStopped(stop, wait);
  LockedFile dated = LockedFile::Open(dir / DatedFileName(NowLocal()), LockedFile::Mode::Write);
  if (!dated.IsOpen()) {
    source.Close();
    notifier.Message("Not Open File !");
    return CopyOutcome::CannotCreate;
  }
  return BlockCopy(source, dated) ? CopyOutcome::Copied : CopyOutcome::Failed;
}

CopyOutcome CopyToDated(const RecordingControl& recording, const std::filesystem::path& dir, Notifier& notifier,
                        std::stop_token stop, std::chrono::milliseconds wait) {
  if (recording.RecordRemaining != 0) return CopyOutcome::Skipped;
  return CopyWorkingFileToDated(dir, notifier, stop, wait);
}

}  // namespace zepra
