// The trend of the picked status channels and the fault and switch marks: live on the Monitor page, or a log session read back.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/session/AppContext.h"
#include "core/trend/TrendPlot.h"
#include "pages/TrendCanvas.h"

class QComboBox;
class QHBoxLayout;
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

  // The live trend of this session.
  explicit TrendView(AppContext& ctx, QWidget* parent = nullptr);
  // A view of log sessions: empty until Open.
  struct LogMode {};
  TrendView(AppContext& ctx, LogMode, QWidget* parent = nullptr);
  ~TrendView() override;

  bool Live() const { return !logMode_; }
  // Log mode: shows `source` whole, with its channels and flags; Close empties the view.
  void Open(std::shared_ptr<const TrendSource> source, std::vector<TrendChannel> channels,
            std::vector<std::string> flagLabels);
  void Close();
  const TrendSource* Source() const;

  // Log mode: the length of time shown, from a few samples to the whole
  // session (kept inside them); the view keeps its middle, or `around`.
  void SetSpan(double seconds, std::optional<double> around = std::nullopt);
  void ShowAll();
  // The shortest view: a few samples across.
  double ShortestSpan() const;

  // Log mode: plays the session back through the view, its end advancing
  // `speed` times as fast as the clock, from where the view is.
  static constexpr int kReplaySpeeds[] = {1, 2, 4, 8, 16};
  void Replay(int speed);
  void PauseReplay();
  void StopReplay();
  bool Replaying() const { return replaying_; }
  bool ReplayPaused() const { return replayPaused_; }
  int ReplaySpeed() const { return replaySpeed_; }
  // The session time the replay has reached now (the view's end).
  double ReplayPosition() const;

  // A control that goes in the bar beside the trend's own, on its right.
  void AddToBar(QWidget* widget);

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
  TrendView(AppContext& ctx, bool logMode, QWidget* parent);
  void BuildLanes();
  void UpdateControls();
  void UpdateScrollBar(double t0, double t1);
  void UpdateRate();
  void Save();
  void ApplyFast();
  void Changed();  // the view changed: draw at the next frame
  int ChannelIndex(const std::string& key) const;
  void OnWheel(double notches);
  void OnZoomWheel(double notches, double seconds);
  void BuildBar();
  void FillChannelsMenu();
  double ClampEnd(double end) const;
  double Window() const;  // the length of time shown
  void UpdateReplay();
  void ShowMenu(const QPoint& pos);
  void AskScale(int channel);

  AppContext& ctx_;
  const bool logMode_;
  std::shared_ptr<const TrendSource> log_;  // log mode: the session shown
  std::vector<TrendChannel> channels_;      // what the source holds, in its order
  TrendChoices choices_;
  std::vector<std::string> flagLabels_;
  std::vector<bool> flagIsFault_;

  QToolButton* channelsButton_;
  QMenu* channelsMenu_;
  std::vector<QToolButton*> windowButtons_;
  QToolButton* pauseButton_;
  QToolButton* liveButton_;
  QComboBox* fast_ = nullptr;
  QHBoxLayout* bar_ = nullptr;
  QToolButton* allButton_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  QToolButton* replayButton_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QComboBox* speed_ = nullptr;
  QLabel* rate_;
  QLabel* readout_;
  TrendCanvas* canvas_;
  QScrollBar* scroll_;
  QTimer* frameTimer_;

  std::vector<int> lanes_;  // the channels shown, top to bottom
  TrendColumns columns_;

  bool paused_ = false;
  double viewEnd_ = 0;  // while paused, and always in log mode
  double window_ = 60;  // log mode: the length of time shown
  double shortest_ = 1;  // log mode: the shortest window

  bool replaying_ = false;
  bool replayPaused_ = false;
  int replaySpeed_ = 1;
  double replayFrom_ = 0;  // the session time at replayWall_
  std::chrono::steady_clock::time_point replayWall_{};
  std::optional<double> cursor_;
  std::uint64_t drawnVersion_ = ~std::uint64_t(0);
  bool dirty_ = true;
  bool settingScroll_ = false;
  int frames_ = 0;
};

}  // namespace zepra
