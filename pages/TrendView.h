// The live trend of the Monitor page: a strip chart of the picked status channels and the fault and switch marks.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/session/AppContext.h"
#include "core/trend/TrendPlot.h"
#include "pages/TrendCanvas.h"

class QComboBox;
class QLabel;
class QMenu;
class QScrollBar;
class QTimer;
class QToolButton;

namespace zepra {

class TrendView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameMs = 33;  // at most 30 frames a second

  explicit TrendView(AppContext& ctx, QWidget* parent = nullptr);
  ~TrendView() override;

  const TrendChoices& Choices() const { return choices_; }
  // Each choice is kept for the user at once.
  void SetPicked(const std::vector<std::string>& keys);
  void SetWindow(int seconds);
  void SetFast(int hz);
  void SetManualScale(const std::string& key, double lo, double hi);
  void SetAutoScale(const std::string& key);

  // Paused, the view stays where it is while samples keep arriving; Live follows the newest again.
  void Pause();
  void GoLive();
  bool Paused() const { return paused_; }
  // While paused: the view ends at `seconds` (kept inside what the history holds).
  void ScrollTo(double seconds);
  // The time range shown, in the history's seconds.
  std::pair<double, double> ViewRange() const;

  // The cursor reads out every channel at the sample nearest to `seconds`.
  void SetCursorAt(std::optional<double> seconds);
  QString ReadoutText() const;
  QString RateText() const;

  // Fetches what the view shows from the history and replots now.
  void Redraw();
  // Redraws when samples came or the view changed since the last frame; the timer's tick.
  void OnFrame();
  int Frames() const { return frames_; }

  // What the right-click menu offers; false when nothing was saved (cancelled, or a failed write, told to the user).
  bool SavePng();
  bool SaveCsv();
  // The CSV text of the visible part.
  std::string VisibleCsv() const;

  // What is drawn, where, and at which scale.
  TrendCanvas* Canvas() const { return canvas_; }
  QString LaneTitle(const std::string& key) const;
  // The flags the event lane shows now, top to bottom.
  std::vector<std::string> ShownFlags() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildLanes();
  void UpdateControls();
  void UpdateScrollBar(double t0, double t1);
  void UpdateRate();
  void Save();
  void ApplyFast();
  void Changed();  // the view changed: draw at the next frame
  int ChannelIndex(const std::string& key) const;
  void OnWheel(double notches);
  void ShowMenu(const QPoint& pos);
  void AskScale(int channel);

  AppContext& ctx_;
  TrendChoices choices_;
  std::vector<std::string> flagLabels_;
  std::vector<bool> flagIsFault_;

  QToolButton* channelsButton_;
  QMenu* channelsMenu_;
  std::vector<QToolButton*> windowButtons_;
  QToolButton* pauseButton_;
  QToolButton* liveButton_;
  QComboBox* fast_;
  QLabel* rate_;
  QLabel* readout_;
  TrendCanvas* canvas_;
  QScrollBar* scroll_;
  QTimer* frameTimer_;

  std::vector<int> lanes_;  // the channels shown, top to bottom
  TrendColumns columns_;

  bool paused_ = false;
  double viewEnd_ = 0;  // while paused
  std::optional<double> cursor_;
  std::uint64_t drawnVersion_ = ~std::uint64_t(0);
  bool dirty_ = true;
  bool settingScroll_ = false;
  int frames_ = 0;
};

}  // namespace zepra
