// Dashboard of the live state: large coloured figures over a painted instrument panel.
#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <string>

#include "core/session/TelemetrySample.h"
#include "pages/PageWindow.h"

class QTimer;

namespace zepra {

class LogButton;
class TrendView;

constexpr int kDashboardWidth = 727;
constexpr int kDashboardHeight = 412;

// The value boxes in the order they are drawn.
enum DashboardBox : int {
  BoxMotorSpeed, BoxVehicleSpeed, BoxPhaseCurrent, BoxTotalDuration, BoxVoltage, BoxCurrent,
  BoxControllerTemp, BoxMotorTemp, BoxDirection, BoxBrake, BoxMixDrive, BoxCruise, BoxFaultBar,
  DashboardBoxCount
};

// Left, top, right, bottom in page coordinates, as the picture lays them out.
QRect DashboardBoxRect(DashboardBox box);

// What the twelve value boxes show (the fault bar is not among them).
std::array<std::string, BoxFaultBar> DashboardTexts(const TelemetrySample& s, int direction);

// Where the live trend goes on a page of `page` size: all the room below the
// painted panel, else all the room beside it; empty while neither is big enough.
QRect TrendArea(QSize page);

// The instrument panel without values: dot grid, captioned panels, the red band.
QImage DashboardBackground();

class DashboardPage : public PageWindow {
  Q_OBJECT
 public:
  explicit DashboardPage(AppContext& ctx, QWidget* parent = nullptr);

  void OnUserMessage(int message) override;
  // Repaints the value boxes from one consistent copy of the live state into
  // the back buffer, then shows it.
  void DrawDashboard();
  // One 500 ms tick of timer 2.
  void OnFaultTimer() { ++faultTicks_; }

  // Whether link supervision holds the link up; while it does not, every
  // value box shows "---", whatever the last sample said. Takes effect at the next draw.
  void ShowLinkUp(bool up) { linkUp_ = up; }
  // The texts of the value boxes drawn by the last draw.
  const std::array<std::string, BoxFaultBar>& ShownTexts() const { return shownTexts_; }

  const QImage& BackBuffer() const { return backBuffer_; }
  TrendView* Trend() const { return trend_; }
  LogButton* Log() const { return logButton_; }
  int FaultTicks() const { return faultTicks_; }
  int FaultIndex() const { return faultIndex_; }
  void SetFaultIndex(int index) { faultIndex_ = index; }
  // The fault text drawn by the last draw; empty when none.
  const std::string& ShownFault() const { return shownFault_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage backBuffer_;  // created by the first draw at the page's size then, never resized
  QTimer* timer2_;
  TrendView* trend_;
  LogButton* logButton_ = nullptr;
  int faultTicks_ = 0;
  int faultIndex_ = 0;
  std::string shownFault_;
  bool linkUp_ = true;  // without a window supervising the link, the samples alone decide
  std::array<std::string, BoxFaultBar> shownTexts_;
};

}  // namespace zepra
