/*
 * Runs one worker thread for the controller. Queued jobs go first, one at a time. Otherwise the
 * thread runs the MonitorWork's Resume and Cycle calls whenever the poll mode allows, and sleeps
 * on wake_ when neither applies. All shared fields are guarded by mutex_, and each setter notifies
 * wake_ so a sleeping thread checks again at once. Start and Post both start the thread only when
 * none runs. Stop asks for a stop, joins the thread outside the lock, and then forgets the
 * monitor.
 */
#include "core/session/LinkThread.h"

namespace zepra {

void LinkThread::Start(MonitorWork& monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = &monitor;
  stopping_ = false;
  StartLocked();
  wake_.notify_all();
}

void LinkThread::StartLocked() {
  // A running thread is kept. A second Start only swaps monitor_, which Run picks up on its next
  // pass.
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void LinkThread::Post(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  StartLocked();
  wake_.notify_all();
}

void LinkThread::SetMode(PollMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  wake_.notify_all();
}

void LinkThread::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  wake_.notify_all();
}

PollMode LinkThread::Mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void LinkThread::RequestStop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  jobs_.clear();
  thread_.request_stop();
  wake_.notify_all();
}

void LinkThread::Stop() {
  RequestStop();
  // Joined outside the lock: the thread takes it to end.
  std::jthread ending;
  {
    std::lock_guard lock(mutex_);
    // Taking the thread out under the lock lets the join run without holding mutex_, which Run
    // needs on every pass.
    ending = std::move(thread_);
  }
  if (ending.joinable()) ending.join();
  std::lock_guard lock(mutex_);
  // Cleared only after the join, so the thread never uses the monitor work after Stop returns.
  monitor_ = nullptr;
}

bool LinkThread::Running() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

bool LinkThread::Busy() const {
  std::lock_guard lock(mutex_);
  return jobRunning_ || !jobs_.empty();
}

void LinkThread::Run(std::stop_token stop) {
  bool monitoring = false;
  MonitorWork* monitor = nullptr;
  while (!stop.stop_requested()) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      monitor = monitor_;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        jobRunning_ = true;
      } else if (!monitor || (mode_ != PollMode::Monitor && !(mode_ == PollMode::Idle && monitor->InIdleToo()))) {
        monitoring = false;
        const PollMode mode = mode_;
        woken_ = false;
        // The wait ends on a stop, a queued job, a mode or monitor change, Wake, or after
        // idleWait_ (500 ms). The timeout lets InIdleToo be asked again.
        wake_.wait_for(lock, stop, idleWait_,
                       [&] { return !jobs_.empty() || mode_ != mode || monitor_ != monitor || woken_; });
        continue;
      }
    }
    if (job) {
      job(stop);
      std::lock_guard lock(mutex_);
      jobRunning_ = false;
      monitoring = false;  // the poller asks afresh after someone else had the line
      continue;
    }
    if (!monitoring) {
      monitoring = true;
      // Resume runs once per entry into cycling, that is, after every job or sleep, before the
      // next Cycle.
      monitor->Resume(stop);
    }
    monitor->Cycle(stop);
  }
  // Called with the monitor last seen, after the loop ends because of the stop.
  if (monitor) monitor->Finish();
}

}  // namespace zepra
