// The recording handshake between the Table page and the status poller, in one place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <stop_token>

#include "core/recording/SampleRecord.h"
#include "core/screen/Notifier.h"

namespace zepra {

struct RecordPlan {
  int remaining = 0;  // samples per batch: a batch writes remaining - 1 records
  int interval = 0;   // milliseconds between records
};

// A consistent copy of the shared values, for the pages and for tests.
struct RecordingState {
  bool active = false;       // the poller samples
  bool openPending = false;  // the next batch opens "file.mot" first
  int remaining = 0;         // samples left in the batch
  int count = 0;             // batch size
  int interval = 0;          // ms
  bool stopRequested = false;
  int done = 0;              // 0 nothing new, 1 batch completed, 2 stopped
  bool fileHeld = false;     // the poller holds "file.mot" (batch or its copy)
  std::chrono::steady_clock::time_point began{};  // the last BEGIN
};

// What the Table page's one-second tick has to show.
enum class TableTick { Sample, Restarted, Stopped };

// Where the poller's part works, and how long its pauses are.
struct RecordingSite {
  std::filesystem::path dir;                        // folder of "file.mot" and the dated copies
  Notifier& notifier;
  std::chrono::milliseconds datedCopyWait{1000};
};

// Every shared value sits behind one lock; waits and file work happen outside it.
// Window thread: Begin, Stop, Tick, Busy, Settled, LastRecord.
// Poller thread: PollerStep, PollerFinish.
class RecordingControl {
 public:
  // BEGIN: arms a batch of plan.remaining samples.
  void Begin(const RecordPlan& plan);
  // STOP: asks the poller to close and copy the batch it holds; when it holds
  // none, the recording ends here.
  void Stop();
  // The Table page's tick while it records.
  TableTick Tick();
  // SAVE-DATA must wait: a batch runs, is armed, or a stop is not carried out.
  bool Busy() const;
  // The poller holds no batch and makes no copy: "file.mot" is what it will stay.
  bool Settled() const;
  SampleRecordBytes LastRecord() const;
  RecordingState State() const;
  // The dated copy the poller made last (empty before the first).
  std::filesystem::path LastCopy() const;
  // The last thing done with a recording file ("Saved", and the file), for
  // the window's status line; `serial` grows with every note so a repeat
  // shows again. Note() is the words and the file in one line.
  void SetNote(std::string what, std::filesystem::path file = {});
  std::string Note(int* serial = nullptr, std::string* what = nullptr, std::filesystem::path* file = nullptr) const;

  // One recording step of a poll cycle; `frame` is this cycle's status frame,
  // empty when the controller gave no answer (then no record is written: a
  // repeated old sample would pass for a live one). Returns false when no
  // recording runs, so the poller paces itself.
  // `paced`: the poller keeps a faster pace of its own (a long log runs), so
  // the step does not wait its interval but leaves out the answers that come
  // before the interval has passed since its last record.
  bool PollerStep(std::stop_token stop, std::span<const std::uint8_t> frame, const RecordingSite& site,
                  bool paced = false);
  // The poller's end: a batch still open is closed and copied, so closing the
  // program loses nothing that was recorded.
  void PollerFinish(const RecordingSite& site);

 private:
  // Closes the batch and copies it when it holds records; false (after telling
  // the user) when the copy failed.
  bool FinishBatch(std::stop_token stop, const RecordingSite& site, bool wait);
  // A file failure ends the recording; the user is told once, with the reason.
  void Fail(const RecordingSite& site, const std::string& text);
  void EndLocked();

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;  // a stop request cuts the sample wait short
  RecordingState s_;
  SampleRecordBytes last_{};
  std::filesystem::path lastCopy_;
  std::string note_;
  std::filesystem::path noteFile_;
  int noteSerial_ = 0;

  // Poller thread only.
  LockedFile file_;
  int written_ = 0;
  std::chrono::steady_clock::time_point nextRecord_{};  // paced steps record from then on
};

// A batch marks its folder while "file.mot" holds records that have no dated
// copy yet, so a batch cut off by a crash or a kill can be told at the next
// start from one that ended; the recording files themselves stay as they are.
inline constexpr const char* kUnfinishedBatchMark = ".file.mot.unfinished";
void MarkBatchUnfinished(const std::filesystem::path& dir);
void ClearUnfinishedBatch(const std::filesystem::path& dir);

// At start, before anything can empty it: a "file.mot" left by a batch that
// never ended is copied to a dated file, and copies a killed program left
// unfinished are removed. NoWorkingFile when there was no batch to save.
struct DatedCopyResult;
DatedCopyResult RescueUnfinishedBatch(const std::filesystem::path& dir);
// What the status line says about that rescue; empty when nothing was left.
std::string RescueNote(const DatedCopyResult& r);

}  // namespace zepra
