/*
 * Shows and clears a page's busy state: an override cursor, and the page's buttons disabled for
 * the request.
 */
#include "pages/PageRequests.h"

#include <QApplication>

namespace zepra {

void PageRequests::BeginBusy() {
  busyShown_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  for (QPushButton* b : page_.findChildren<QPushButton*>()) {
    // Only buttons enabled now are recorded, so EndBusy never enables one disabled for another
    // reason.
    if (!b->isEnabled()) continue;
    b->setEnabled(false);
    disabled_.emplace_back(b);
  }
}

void PageRequests::EndBusy() {
  busyShown_ = false;
  QApplication::restoreOverrideCursor();
  for (const QPointer<QPushButton>& b : disabled_)
    if (b) b->setEnabled(true);
  disabled_.clear();
}

}  // namespace zepra
