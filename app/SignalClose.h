// SIGTERM and SIGHUP close the window as Exit does, so settings and recordings are saved.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace zepra {

// The handlers only write a byte to a pipe (all a signal handler may safely
// do); the window thread reads it and runs `close`. One instance at a time.
class SignalClose : public QObject {
 public:
  explicit SignalClose(std::function<void()> close, QObject* parent = nullptr);
  ~SignalClose() override;
  SignalClose(const SignalClose&) = delete;
  SignalClose& operator=(const SignalClose&) = delete;

 private:
  void OnReadable();

  std::function<void()> close_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zepra
