/*
 * Copies the working recording file into a new file named after the local time, after a pause that
 * a stop request can cut short. The result carries the outcome, the new path and a failure text.
 */
#include "core/DatedCopy.h"

#include <condition_variable>
#include <mutex>

namespace zepra {

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d) {
  if (stop.stop_requested()) return false;
  if (d.count() <= 0) return true;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The mutex and condition variable are local and never notified, and the predicate is always
  // false. So only the stop or the timeout ends the wait, and the result is true only when the
  // full time passed.
  return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

DatedCopyResult CopyToNewDatedFile(LockedFile& source, const std::filesystem::path& dir) {
  DatedCopyResult r;
  // An empty working file produces no dated file.
  if (source.Size() == 0) {
    r.outcome = CopyOutcome::Empty;
    return r;
  }
  source.Rewind();
  LockedFile dated = CreateDatedFile(dir, NowLocal(), r.path);
  if (!dated.IsOpen()) {
    r.failure = "Not Open File !\nThe copy " + r.path.string() + " could not be created: " + dated.Reason() + ".";
    return r;
  }
  if (!BlockCopy(source, dated)) {
    // The reason comes from the dated file when it recorded an error, otherwise from the source.
    const std::string why = dated.Error() != 0 ? dated.Reason() : source.Reason();
    std::error_code ec;
    std::filesystem::remove(r.path, ec);  // half a copy would pass for a whole recording
    r.failure = "Not Open File !\nThe copy " + r.path.string() + " could not be written: " + why + ".";
    return r;
  }
  r.outcome = CopyOutcome::Copied;
  return r;
}

DatedCopyResult CopyWorkingFileToDated(const std::filesystem::path& dir, std::stop_token stop,
                                       std::chrono::milliseconds wait) {
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) return {CopyOutcome::NoWorkingFile, {}, {}};
  // The batch's data is worth more than the pause: a stop ends the wait, not the copy.
  SleepUnlessStopped(stop, wait);
  return CopyToNewDatedFile(source, dir);
}

}  // namespace zepra
