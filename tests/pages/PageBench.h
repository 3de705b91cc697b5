// Helpers for driving the parameter pages against the simulated controller.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "pages/SpinControl.h"
#include "tests/support/SimFixture.h"

namespace zepra::test {

inline QLineEdit* EditOf(QWidget& page, int id) {
  return page.findChild<QLineEdit*>(QStringLiteral("edit%1").arg(id));
}
inline std::string TextOf(QWidget& page, int id) {
  QLineEdit* e = EditOf(page, id);
  return e ? e->text().toStdString() : std::string("<no edit>");
}
inline CSpinControl* SpinOf(QWidget& page, int id) {
  return page.findChild<CSpinControl*>(QStringLiteral("spin%1").arg(id));
}
inline QPushButton* ButtonOf(QWidget& page, int id) {
  return page.findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
}
inline void Flush() { QCoreApplication::processEvents(); }

// What the tab sheet does when it brings a page forward.
template <class Page>
void BringForward(Page& page, AppContext& ctx, int index, int readMessage) {
  ctx.CurrentPage = index;
  page.show();
  page.OnUserMessage(readMessage);
  Flush();
}

inline void SetNoData(AppContext& ctx, int noData) {
  ctx.telemetry.Update([noData](TelemetrySample& s) { s.NoData = noData; });
}

}  // namespace zepra::test
