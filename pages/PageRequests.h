// A page's requests to the link thread: one at a time, results handed back on the window thread.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/session/LinkThread.h"

namespace zepra {

// Whether the window shows that a request is pending: busy cursor, the
// page's buttons disabled. Background polls do not.
enum class ShowBusy { Yes, No };

class PageRequests {
 public:
  PageRequests(QWidget& page, LinkThread& thread) : page_(page), thread_(thread) {}
  // Results still on their way are dropped: a page that is gone is never called.
  ~PageRequests() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->page = nullptr;
    if (busyShown_) EndBusy();
  }
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  bool Pending() const { return pending_; }

  // Runs `work` on the link thread after everything asked before it, then
  // `done` with its result on the window thread. Refused (false) while an
  // earlier request of this page is pending; `done` may ask the next one.
  template <class Result>
  bool Ask(std::function<Result(std::stop_token)> work, std::function<void(Result)> done,
           ShowBusy busy = ShowBusy::Yes) {
    if (pending_) return false;
    pending_ = true;
    if (busy == ShowBusy::Yes) BeginBusy();
    thread_.Post([mailbox = mailbox_, work = std::move(work), done = std::move(done)](std::stop_token stop) mutable {
      Result result = work(stop);
      // Held while posting, so the page cannot be destroyed in between; Qt
      // drops what was posted to an object that is destroyed later.
      std::lock_guard lock(mailbox->mutex);
      if (!mailbox->page) return;
      PageRequests* self = mailbox->owner;
      QMetaObject::invokeMethod(
          mailbox->page,
          [self, done = std::move(done), result = std::move(result)]() mutable {
            self->Finish();
            done(std::move(result));
          },
          Qt::QueuedConnection);
    });
    return true;
  }

 private:
  struct Mailbox {
    std::mutex mutex;
    QObject* page = nullptr;
    PageRequests* owner = nullptr;
  };

  void Finish() {
    pending_ = false;
    if (busyShown_) EndBusy();
  }
  void BeginBusy();
  void EndBusy();

  QWidget& page_;
  LinkThread& thread_;
  std::shared_ptr<Mailbox> mailbox_ = [this] {
    auto m = std::make_shared<Mailbox>();
    m->page = &page_;
    m->owner = this;
    return m;
  }();
  bool pending_ = false;
  bool busyShown_ = false;
  std::vector<QPointer<QPushButton>> disabled_;  // buttons this request disabled
};

}  // namespace zepra
