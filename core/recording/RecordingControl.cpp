#include "core/recording/RecordingControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/recording/DatedCopy.h"

namespace zepra {

void RecordingControl::Begin(const RecordPlan& plan) {
  std::lock_guard lock(mutex_);
  s_.remaining = plan.remaining;
  s_.count = plan.remaining;
  s_.interval = plan.interval;
  s_.stopRequested = false;
  s_.done = 0;
  // A stop the poller has not carried out yet leaves the old batch open; the
  // poller finishes it as a stop would before it opens the new one.
  s_.openPending = plan.remaining != 0;
  s_.active = plan.remaining != 0;
  s_.began = std::chrono::steady_clock::now();
}

void RecordingControl::Stop() {
  std::lock_guard lock(mutex_);
  s_.done = 2;
  if (s_.fileHeld) {
    s_.stopRequested = true;
    changed_.notify_all();
  } else {
    // The poller has not opened a batch (never begun, not yet reached, or
    // between batches): nothing for it to carry out, and a request left
    // pending would block SAVE-DATA for good.
    EndLocked();
  }
}

TableTick RecordingControl::Tick() {
  std::lock_guard lock(mutex_);
  const int done = s_.done;
  s_.done = 0;
  if (done == 1) {
    s_.active = true;  // the poller re-armed the batch; this starts it
    return TableTick::Restarted;
  }
  return done == 2 ? TableTick::Stopped : TableTick::Sample;
}

bool RecordingControl::Busy() const {
  std::lock_guard lock(mutex_);
  return s_.active || s_.openPending || s_.stopRequested || s_.fileHeld;
}

SampleRecordBytes RecordingControl::LastRecord() const {
  std::lock_guard lock(mutex_);
  return last_;
}

RecordingState RecordingControl::State() const {
  std::lock_guard lock(mutex_);
  return s_;
}

std::filesystem::path RecordingControl::LastCopy() const {
  std::lock_guard lock(mutex_);
  return lastCopy_;
}

void RecordingControl::SetNote(std::string what, std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  note_ = std::move(what);
  noteFile_ = std::move(file);
  ++noteSerial_;
}

std::string RecordingControl::Note(int* serial, std::string* what, std::filesystem::path* file) const {
  std::lock_guard lock(mutex_);
  if (serial) *serial = noteSerial_;
  if (what) *what = note_;
  if (file) *file = noteFile_;
  return noteFile_.empty() ? note_ : note_ + " " + noteFile_.string();
}

void RecordingControl::EndLocked() {
  s_.active = false;
  s_.openPending = false;
  s_.stopRequested = false;
  s_.remaining = 0;
  s_.fileHeld = false;
}

void RecordingControl::Fail(const RecordingSite& site, const std::string& text) {
  file_.Close();
  written_ = 0;
  {
    std::lock_guard lock(mutex_);
    EndLocked();
    s_.done = 2;
  }
  site.notifier.Message(text);
}

bool RecordingControl::FinishBatch(std::stop_token stop, const RecordingSite& site, bool wait) {
  if (written_ == 0) {
    // Nothing recorded: "file.mot" keeps what it held, and no empty dated file is made.
    file_.Close();
    return true;
  }
  written_ = 0;
  // The copy reads the batch through our own locked handle, so nobody can
  // replace "file.mot" between its last record and its copy.
  if (wait) SleepUnlessStopped(stop, site.datedCopyWait);
  const DatedCopyResult r = CopyToNewDatedFile(file_, site.dir);
  file_.Close();
  if (r.outcome != CopyOutcome::Failed) {
    ClearUnfinishedBatch(site.dir);
    if (r.outcome == CopyOutcome::Copied) {
      std::lock_guard lock(mutex_);
      lastCopy_ = r.path;
    }
    return true;
  }
  const std::string text = r.failure + "\nThe recording has stopped; " + kWorkingFileName + " still holds the batch.";
  std::fprintf(stderr, "zepra: %s\n", text.c_str());
  Fail(site, text);
  return false;
}

bool RecordingControl::PollerStep(std::stop_token stop, std::span<const std::uint8_t> frame,
                                  const RecordingSite& site, bool paced) {
  bool open = false;
  bool stopNow = false;
  int remaining = 0;
  std::chrono::milliseconds interval{};
  {
    std::lock_guard lock(mutex_);
    if (!s_.active) return false;
    if (s_.openPending) {
      s_.openPending = false;
      s_.fileHeld = true;
      open = true;
    }
    remaining = s_.remaining;
    interval = std::chrono::milliseconds(std::max(0, s_.interval));
    stopNow = s_.stopRequested;
  }
  const std::filesystem::path working = site.dir / kWorkingFileName;
  if (open) {
    if (file_.IsOpen() && !FinishBatch(stop, site, true)) return true;
    file_ = LockedFile::Open(working, LockedFile::Mode::Keep);
    written_ = 0;
    nextRecord_ = {};
    if (!file_.IsOpen()) {
      Fail(site, "The recording cannot be written to " + working.string() + ": " + file_.Reason() +
                     ".\nThe recording has stopped.");
      return true;
    }
  }
  if (!stopNow && remaining == 1) {
    // The batch is complete.
    {
      std::lock_guard lock(mutex_);
      s_.active = false;
      s_.remaining = 0;
    }
    if (!FinishBatch(stop, site, true)) return true;
    std::lock_guard lock(mutex_);
    if (s_.stopRequested) {
      EndLocked();  // STOP came during the copy
    } else {
      s_.remaining = s_.count;
      s_.openPending = true;
      s_.fileHeld = false;
      s_.done = 1;
    }
    return true;
  }
  if (!stopNow && paced) {
    if (std::chrono::steady_clock::now() < nextRecord_) return true;
  } else if (!stopNow) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, stop, interval, [&] { return s_.stopRequested; });
    stopNow = s_.stopRequested;
  }
  if (stop.stop_requested()) return true;
  if (stopNow) {
    if (!FinishBatch(stop, site, true)) return true;
    std::lock_guard lock(mutex_);
    EndLocked();
    return true;
  }
  if (frame.size() != 31) return true;  // no answer this cycle: the TimeMs gap shows the pause

  const SampleRecordBytes record = MakeSampleRecord(NowLocal(), frame.first<31>());
  // The batch empties "file.mot" at its first record, so a batch that records
  // nothing leaves the previous recording in place.
  if (written_ == 0) MarkBatchUnfinished(site.dir);
  if ((written_ == 0 && !file_.Truncate()) || !file_.Append(record)) {
    std::string text = "The recording cannot be written to " + working.string() + ": " + file_.Reason() +
                       ".\nThe recording has stopped.";
    if (written_ > 0) {
      const DatedCopyResult r = CopyToNewDatedFile(file_, site.dir);
      text += r.outcome == CopyOutcome::Copied ? " The records made so far are in " + r.path.string() + "."
                                               : " The records made so far stay in " + working.string() + ".";
      if (r.outcome == CopyOutcome::Copied) ClearUnfinishedBatch(site.dir);
    }
    Fail(site, text);
    return true;
  }
  ++written_;
  nextRecord_ = std::chrono::steady_clock::now() + interval;
  std::lock_guard lock(mutex_);
  s_.remaining -= 1;
  last_ = record;
  return true;
}

void RecordingControl::PollerFinish(const RecordingSite& site) {
  if (file_.IsOpen()) FinishBatch(std::stop_token(), site, false);
  std::lock_guard lock(mutex_);
  EndLocked();
}

void MarkBatchUnfinished(const std::filesystem::path& dir) {
  const std::filesystem::path mark = dir / kUnfinishedBatchMark;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd >= 0) ::close(fd);
}

void ClearUnfinishedBatch(const std::filesystem::path& dir) { ::unlink((dir / kUnfinishedBatchMark).c_str()); }

DatedCopyResult RescueUnfinishedBatch(const std::filesystem::path& dir) {
  // Copies a killed program was making: at start no other copy can be under way.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(kCopyTemporaryPrefix, 0) == 0) ::unlink(it->path().c_str());
  struct stat st {};
  if (::lstat((dir / kUnfinishedBatchMark).c_str(), &st) != 0) return {CopyOutcome::NoWorkingFile, {}, {}};
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) {
    if (source.Error() == ENOENT) ClearUnfinishedBatch(dir);
    return {CopyOutcome::Failed, dir / kWorkingFileName,
            "The recording cut off last time could not be read from " + (dir / kWorkingFileName).string() + ": " +
                source.Reason() + "."};
  }
  DatedCopyResult r = CopyToNewDatedFile(source, dir);
  if (r.outcome != CopyOutcome::Failed) ClearUnfinishedBatch(dir);
  return r;
}

std::string RescueNote(const DatedCopyResult& r) {
  switch (r.outcome) {
    case CopyOutcome::Copied:
      return "The recording cut off when ZEPRA last ended was saved to " + r.path.string() + ".";
    case CopyOutcome::Failed:
      return r.failure.rfind("Not Open File !\n", 0) == 0
                 ? "The recording cut off when ZEPRA last ended is only in file.mot: " + r.failure.substr(16)
                 : r.failure;
    default:
      return {};
  }
}

}  // namespace zepra
