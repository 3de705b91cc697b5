// Test page: guided check of switches, Hall sensors, accelerator and contactor.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/session/TestLogic.h"
#include "pages/PageWindow.h"

namespace zepra {

class TestPage : public PageWindow {
  Q_OBJECT
 public:
  explicit TestPage(AppContext& ctx, QWidget* parent = nullptr);

  static constexpr int kTestTimerMs = 20;

  const TestLogic& Logic() const { return logic_; }
  // True while the timer's last poll is on its way.
  bool Polling() const { return polls_.Pending(); }
  QTimer& TestTimer() { return testTimer_; }

 public slots:
  // One tick of TestTimer; tests call it directly.
  void OnTestTimer();
  void OnTestButton();  // 1062 "Test"
  void OnSetButton();   // 1067 "Set"

 private:
  QLabel* AddText(const char* text, int x, int y, int w);
  QLabel* AddIndicator(int id, int x, int y, int w = 48);
  void ShowTexts();

  TestLogic logic_;
  PageRequests polls_{*this, ctx_.linkThread};  // the timer's polls, beside "Set" in requests_
  QTimer testTimer_;
  QLabel* direction_ = nullptr;  // 1056
  QLabel* brake_ = nullptr;      // 1057
  QLabel* cruise_ = nullptr;     // 1058
  QLabel* hall_ = nullptr;       // 1059
  QLabel* accelMin_ = nullptr;   // 1060
  QLabel* accelMax_ = nullptr;   // 1061
  QLabel* contactor_ = nullptr;  // 1063
  QLabel* initial_ = nullptr;    // 1064
  QLabel* final_ = nullptr;      // 1065
  QLabel* threshold_ = nullptr;  // 1066
  QPushButton* set_ = nullptr;   // 1067
  QPushButton* test_ = nullptr;  // 1062
};

}  // namespace zepra
