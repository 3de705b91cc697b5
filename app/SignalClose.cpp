/*
 * Turns SIGTERM and SIGHUP into a call on the window thread: the handler writes one byte to a
 * pipe, a socket notifier on its read end wakes the event loop, and OnReadable drains it and runs
 * close_.
 */
#include "app/SignalClose.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zepra {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
  errno = saved;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

SignalClose::SignalClose(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close)) {
  // Without a pipe no handler is installed; the signals keep their default action.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalClose::OnReadable);
  Handle(SIGTERM, OnSignal);
  Handle(SIGHUP, OnSignal);
}

SignalClose::~SignalClose() {
  Handle(SIGTERM, SIG_DFL);
  Handle(SIGHUP, SIG_DFL);
  delete notifier_;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SignalClose::OnReadable() {
  char buf[16];
  // Several signals leave several bytes; all are drained and close_ runs once.
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  if (close_) close_();
}

}  // namespace zepra
