// Base of every tab page: the shared context, the user-message entry point and the page's link requests.
#pragma once

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"
#include "pages/PageRequests.h"

namespace zepra {

// Layout units of the pages, 1.5 pixels each: every place on a page is given in them.
inline int Du(int units) { return units * 3 / 2; }
inline QRect DuRect(int x, int y, int w, int h) { return QRect(Du(x), Du(y), Du(w), Du(h)); }

constexpr int kPageWidth = 729;   // 486 layout units
constexpr int kPageHeight = 411;  // 274 layout units

class PageWindow : public QWidget {
  Q_OBJECT
 public:
  PageWindow(AppContext& ctx, QWidget* parent)
      : QWidget(parent), ctx_(ctx), requests_(*this, ctx.linkThread) {}
  // Called on the window thread by the tab sheet and the main window.
  virtual void OnUserMessage(int message) { (void)message; }
  AppContext& Context() { return ctx_; }
  // How far the page is larger than its nominal size (never negative): the
  // room a page that grows with the window gives its list or chart.
  QSize Growth() const { return {std::max(0, width() - kPageWidth), std::max(0, height() - kPageHeight)}; }
  // Another page is about to be shown: call `proceed` once this page may go
  // (perhaps later, after a write), or never to stay.
  virtual void Leave(std::function<void()> proceed) { proceed(); }
  // True while a request of this page waits for the link thread.
  bool Busy() const { return requests_.Pending(); }

 protected:
  AppContext& ctx_;
  PageRequests requests_;
};

}  // namespace zepra
