// The one thread that talks to the controller: page exchanges and Test polls in the order asked, the status poller in between.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zepra {

// What the link thread does when no job waits; set by the tab sheet.
enum class PollMode { Idle, Monitor, Test };

// Background work run while the mode is Monitor (the status poller), and in
// Idle mode too while it asks to (a long log runs).
class MonitorWork {
 public:
  virtual ~MonitorWork() = default;
  // Asked before each cycle in Idle mode; a change is seen at the latest
  // after the running job or the idle wait (use Wake for at once).
  virtual bool InIdleToo() const { return false; }
  // On every entry into its cycles, before the first one.
  virtual void Resume(std::stop_token stop) = 0;
  virtual void Cycle(std::stop_token stop) = 0;
  // Once, as the thread ends.
  virtual void Finish() = 0;
};

class LinkThread {
 public:
  using Job = std::function<void(std::stop_token)>;

  LinkThread() = default;
  ~LinkThread() { Stop(); }
  LinkThread(const LinkThread&) = delete;
  LinkThread& operator=(const LinkThread&) = delete;

  // Starts the thread with `monitor` as its Monitor-mode work; the work must
  // outlive the thread (Stop before destroying it).
  void Start(MonitorWork& monitor);
  // Queues a job; jobs run one at a time in the order posted, each to its
  // end. Starts the thread (without Monitor work) when none runs. Ignored
  // once a stop was asked for.
  void Post(Job job);
  void SetMode(PollMode mode);
  PollMode Mode() const;
  // Looks again at once whether the work runs in Idle mode.
  void Wake();

  // Asks the thread to end without waiting: the running job or cycle sees its
  // stop token; queued jobs are dropped.
  void RequestStop();
  // RequestStop and wait for the thread. A device call stuck in the kernel
  // holds this, so the window never calls it while it is shown.
  void Stop();
  bool Running() const;
  // True while a job is queued or running.
  bool Busy() const;

 private:
  void Run(std::stop_token stop);
  void StartLocked();

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  bool jobRunning_ = false;
  bool stopping_ = false;
  bool woken_ = false;
  PollMode mode_ = PollMode::Monitor;  // the Monitor page is shown first
  MonitorWork* monitor_ = nullptr;
  std::chrono::milliseconds idleWait_{500};
  std::jthread thread_;
};

}  // namespace zepra
