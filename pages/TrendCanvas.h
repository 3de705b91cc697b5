// Draws the live trend's lanes, the event lane and the time axis. Each lane's
// plot area is an opaque image used as a ring on the trend's column grid: a
// live frame draws only the columns that changed and shows the ring with two
// blits; labels and frames are drawn once into a cached image.
#pragma once

#include <QColor>
#include <QImage>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/trend/TrendPlot.h"

namespace zepra {

// One colour per channel, kept whichever others are picked; dark enough for a light background.
QColor ChannelColour(const std::string& key);

class TrendCanvas : public QWidget {
  Q_OBJECT
 public:
  struct LaneLook {
    int channel = 0;  // index into the reduced columns
    std::string key;
    QString title;
    QColor colour;
  };
  struct FlagLook {
    QString label;
    bool fault = false;
  };
  // What one frame shows.
  struct Frame {
    double t0 = 0, t1 = 1;
    const TrendColumns* grid = nullptr;  // reduced over [t0, t1] on PlotWidth() columns
    std::vector<std::optional<std::pair<double, double>>> fixed;  // per lane: a fixed scale
    std::vector<FlagSpan> spans;
    std::optional<double> cursor;
  };

  explicit TrendCanvas(QWidget* parent = nullptr);

  void SetLanes(std::vector<LaneLook> lanes, std::vector<FlagLook> flags);
  // How many pixel columns a lane shows: the columns to reduce to.
  int PlotWidth() const;
  // Draws what changed since the last frame; shown with the next paint.
  void Draw(const Frame& frame);

  // Where things are, in the canvas' pixels; -1 or an empty rect for a channel not shown.
  int LaneIndex(const std::string& key) const;
  int LaneAt(const QPoint& pos) const;  // -1 outside the lanes
  QRect PlotRect(const std::string& key) const;
  QString LaneTitle(const std::string& key) const;
  QColor LaneColour(const std::string& key) const;
  // The value range the lane shows now.
  std::pair<double, double> Range(const std::string& key) const;
  // The pixel row of a value in the lane, from the canvas' top.
  int YOf(const std::string& key, double value) const;
  // The pixel column of a time, and the time a column shows (its middle).
  int XOf(double seconds) const;
  double TimeAt(int x) const;
  // The lane's line as points, from what it shows now.
  LanePoints Points(const std::string& key) const;
  // The flags the event lane shows, top to bottom.
  const std::vector<std::string>& ShownFlags() const { return shownFlags_; }
  // The marks the event lane draws: each flag's stretches while it was set.
  const std::vector<FlagSpan>& Spans() const { return spans_; }

 signals:
  void Pressed(double seconds);
  void Dragged(double seconds);
  void Wheel(double notches);
  // The wheel with Ctrl held, over the time `seconds`.
  void ZoomWheel(double notches, double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The canvas' colours, from its palette: white and greys in the light scheme.
  struct Looks {
    QRgb background = 0, grid = 0, zero = 0;
    QColor axis, label, note, cursor, titleBack, markBack;
  };
  struct Lane {
    LaneLook look;
    QRect rect;                        // the plot area
    QImage ring;                       // one column per grid column, at its slot
    std::pair<double, double> range{0, 1};
    bool fixed = false;
    bool full = true;                  // every column to be drawn again
    std::vector<double> ticks;         // values with a grid line and a label
    std::vector<int> gridRows;         // rows of the ring with a grid line
    int zeroRow = -1;
    QColor ink;                        // the line's colour on this background
    QImage title;
  };
  void TakeLooks();
  void MakeTitle(Lane& lane) const;
  void Layout();
  void DrawStatic();
  void DrawColumns(Lane& lane, const std::vector<TrendHistory::Column>& columns, int from);
  int YInLane(const Lane& lane, double value) const;
  void PaintFlags(QPainter& p);
  void PaintTimeAxis(QPainter& p);
  const QStaticText& TimeLabel(double seconds);
  const Lane* Find(const std::string& key) const;

  Looks looks_;
  std::vector<Lane> lanes_;
  std::vector<FlagLook> flags_;
  QRect flagRect_;
  QRect axisRect_;      // the time labels under the event lane
  QRegion dynamic_;     // what changes every frame; the rest comes from static_
  QImage static_;
  bool staticValid_ = false;
  int left_ = 0, plotWidth_ = 1;

  // The last frame.
  double t0_ = 0, t1_ = 1;
  long long first_ = 0;
  double width_ = 1;
  int count_ = 0;
  int shift_ = 0;        // the grid's first column lies this many pixels left of the plot area
  double tickStep_ = 1;  // seconds between time grid lines
  std::optional<double> cursor_;
  std::vector<FlagSpan> spans_;
  std::vector<int> flagRows_;  // per flag: its row, or -1
  std::vector<std::string> shownFlags_;
  const TrendColumns* grid_ = nullptr;

  std::vector<int> prev_, next_;  // scratch: each column's joined neighbour with values
  std::vector<int> tops_, bottoms_;  // scratch: each column's rows
  std::vector<QRgb> rowColours_;  // scratch: each row's background
  std::map<QRgb, std::vector<QRgb>> patterns_;  // a row of one colour, copied in
  std::map<long long, QStaticText> timeLabels_;
};

}  // namespace zepra
