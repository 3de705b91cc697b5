// Helpers for driving the parameter pages against the simulated controller.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "pages/PageWindow.h"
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
inline SpinControl* SpinOf(QWidget& page, int id) {
  return page.findChild<SpinControl*>(QStringLiteral("spin%1").arg(id));
}
inline QPushButton* ButtonOf(QWidget& page, int id) {
  return page.findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
}
inline void Flush() { QCoreApplication::processEvents(); }

// Waits until the page's request to the link thread has come back, then lets
// what its result posted (the repaint) run. False when it never came back.
inline bool Settle(PageWindow& page) {
  const bool back = QTest::qWaitFor([&] { return !page.Busy(); }, 5000);
  Flush();
  return back;
}

// A click on button `id` and whatever exchange it asked for.
inline void Press(PageWindow& page, int id) {
  ButtonOf(page, id)->click();
  Settle(page);
}

// What the tab sheet does when it brings a page forward, and the read it asks for.
template <class Page>
void BringForward(Page& page, AppContext& ctx, int index, int readMessage) {
  test::ShowPage(ctx, index);
  page.show();
  page.OnUserMessage(readMessage);
  Settle(page);
}

inline void SetNoData(AppContext& ctx, int noData) {
  ctx.telemetry.Update([noData](TelemetrySample& s) { s.NoData = noData; });
}

}  // namespace zepra::test
