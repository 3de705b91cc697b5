/*
 * Draws a stack of value lanes over time, an event lane of fault and switch spans below them, and
 * a time axis. Each lane keeps a ring image with one pixel column per grid column (a time bucket
 * of width_ seconds), stored at slot absolute column mod count_. Draw receives each frame,
 * rescales the lanes and redraws either every column or just the newly remade ones. paintEvent
 * copies a cached static image (frames, value labels, axis title) outside the dynamic_ region,
 * then blits each ring in at most two pieces, followed by the flags, the axis and the cursor.
 * SetLanes must come first: it builds the lanes and lays them out, and Draw then fills them. Mouse
 * presses, drags and wheel turns are reported as times through TimeAt.
 */
#include "pages/TrendCanvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pages/SchemeColours.h"

namespace zepra {
namespace {

const QColor kFaultColour(200, 30, 30);
const QColor kSwitchColour(40, 90, 200);
// Length in pixels of the value ticks at the left and of the time ticks below the plot.
constexpr int kTickLength = 4;

QFont SmallFont(int px, bool bold = false) {
  QFont f;
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// Always lands in [0, n) for n > 0, even for negative a: FloorMod(-1, 5) is 4, where -1 % 5 alone
// gives -1.
long long FloorMod(long long a, long long n) { return ((a % n) + n) % n; }

// Value ticks of a lane: about `count` of them on 1, 2, 2.5 or 5 times a power of ten.
std::vector<double> Ticks(double lo, double hi, int count) {
  std::vector<double> out;
  const double raw = (hi - lo) / count;
  // An empty, reversed or non-finite span (lo equal to hi, for instance) yields no ticks.
  if (!(raw > 0) || !std::isfinite(raw)) return out;
  // Example: lo 0, hi 100, count 5 gives raw 20 and power 10; the multiplier 2 makes exactly 5
  // intervals, so the step is 20 and the ticks are 0, 20, 40, 60, 80 and 100.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {2.0, 2.5, 5.0, 10.0})
    if (std::abs((hi - lo) / (m * power) - count) < std::abs((hi - lo) / step - count)) step = m * power;
  // The 1e-9 tolerances keep end ticks that rounding error puts just outside lo or hi.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) {
    const double v = k * step;
    // A value within rounding error of zero is stored as exact 0, so its label reads "0".
    out.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return out;
}

// Seven significant digits, in the shorter of fixed or exponent form.
QString TickText(double v) { return QString::number(v, 'g', 7); }

}  // namespace

QColor ChannelColour(const std::string& key) {
  static const std::pair<const char*, QColor> kColours[] = {
      {"motor_speed", QColor(0, 90, 200)},          {"vehicle_speed", QColor(0, 140, 140)},
      {"battery_voltage", QColor(40, 140, 40)},     {"battery_current", QColor(215, 90, 0)},
      {"controller_temperature", QColor(150, 60, 170)}, {"total_duration", QColor(100, 100, 100)},
      {"motor_temperature", QColor(190, 30, 110)},  {"phase_current", QColor(170, 130, 0)},
  };
  for (const auto& [k, c] : kColours)
    if (key == k) return c;
  // Any key not in the table is drawn in a neutral grey.
  return QColor(60, 60, 60);
}

TrendCanvas::TrendCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName("trendPlot");
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel comes from the rings or the cached image
  // Right clicks are left to the owner through the customContextMenuRequested signal.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setMinimumHeight(60);
  TakeLooks();
}

void TrendCanvas::TakeLooks() {
  // Shades of the text over the ground: on white, the greys the trend was drawn in.
  const QPalette& p = palette();
  const QColor base = p.color(QPalette::Base);
  looks_.background = base.rgb();
  looks_.grid = TextShade(p, 30).rgb();
  looks_.zero = TextShade(p, 165).rgb();
  looks_.axis = TextShade(p, 145);
  looks_.label = TextShade(p, 185);
  looks_.note = TextShade(p, 135);
  looks_.cursor = p.color(QPalette::Text);
  looks_.cursor.setAlpha(160);
  looks_.titleBack = base;
  looks_.titleBack.setAlpha(210);
  looks_.markBack = base;
  looks_.markBack.setAlpha(200);
}

// Renders the title once into an image sized to the text plus a 3-pixel margin, filled with the
// semi-transparent titleBack so the curve stays faintly visible beneath it; it is rebuilt on every
// palette change.
void TrendCanvas::MakeTitle(Lane& lane) const {
  lane.ink = OnGround(palette(), lane.look.colour);
  const QFont font = SmallFont(11, true);
  const QFontMetrics fm(font);
  lane.title = QImage(fm.horizontalAdvance(lane.look.title) + 6, fm.height() + 2, QImage::Format_ARGB32_Premultiplied);
  lane.title.fill(looks_.titleBack);
  QPainter p(&lane.title);
  p.setFont(font);
  p.setPen(IsDark(palette()) ? lane.ink : lane.ink.darker(115));
  p.drawText(3, 1 + fm.ascent(), lane.look.title);
}

void TrendCanvas::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // Everything drawn ahead is drawn again in the new colours, now: a paused view gets no new frame.
  TakeLooks();
  // The cached row patterns are keyed by the old colours, so they are dropped.
  patterns_.clear();
  for (Lane& lane : lanes_) {
    MakeTitle(lane);
    lane.full = true;
    // Only a lane whose ring already matches the grid's column count can be redrawn from the
    // current grid; any other lane stays marked full and is redrawn by the next Draw.
    if (grid_ && count_ > 0 && lane.ring.width() == count_) {
      DrawColumns(lane, grid_->Reduced()[std::size_t(lane.look.channel)], 0);
      lane.full = false;
    }
  }
  staticValid_ = false;
  update();
}

void TrendCanvas::SetLanes(std::vector<LaneLook> lanes, std::vector<FlagLook> flags) {
  // Replacing the lanes also forgets the grid, so the lanes stay empty until the next Draw.
  lanes_.clear();
  for (LaneLook& given : lanes) {
    Lane lane;
    lane.look = std::move(given);
    MakeTitle(lane);
    lanes_.push_back(std::move(lane));
  }
  flags_ = std::move(flags);
  QStringList titles;
  for (const Lane& lane : lanes_) titles << lane.look.title;
  setAccessibleDescription(titles.isEmpty() ? QStringLiteral("No channel is drawn")
                                            : "Draws " + titles.join(", ") +
                                                  " over time, each in its own lane, and the faults and switches set below them");
  // -1 marks a flag with no row in the event lane.
  flagRows_.assign(flags_.size(), -1);
  shownFlags_.clear();
  spans_.clear();
  grid_ = nullptr;
  Layout();
}

int TrendCanvas::PlotWidth() const { return plotWidth_; }

// Splits the height into equal lane units plus a stretch for the event lane, and marks every lane
// for a full redraw. Example: 2 lanes, 3 shown flags and 240 pixels available give a stretch of
// 0.61 × 2 / 3 ≈ 0.41 and a unit ≈ 99.7, so the lanes are 99 and 100 pixels tall and the event
// lane gets 35 pixels.
void TrendCanvas::Layout() {
  const QFontMetrics label(SmallFont(10, true));
  // The margin fits the widest expected value label, "-00000.0", plus the tick length.
  left_ = label.horizontalAdvance("-00000.0") + kTickLength + 8;
  plotWidth_ = std::max(1, width() - left_ - 8);
  const int axisHeight = kTickLength + 2 + label.height() + 2;
  const int top = 2;
  const int available = std::max(0, height() - top - axisHeight - label.height() - 4);
  // The event lane: about 18 pixels a row, at least room for its note.
  const int lanes = int(lanes_.size());
  const int rows = std::max(1, int(shownFlags_.size()));
  const double flagStretch = lanes ? std::clamp(0.25 + 0.12 * rows, 0.3, 2.0) * std::max(1, std::min(lanes, 3)) / 3.0 : 1.0;
  const double unit = available / (lanes + flagStretch);
  int y = top;
  dynamic_ = QRegion();
  for (int i = 0; i < lanes; ++i) {
    // Taking differences of floors makes the lane heights add up exactly, with no accumulated
    // rounding.
    const int h = int(std::floor(unit * (i + 1))) - int(std::floor(unit * i));
    lanes_[std::size_t(i)].rect = QRect(left_, y + 3, plotWidth_, std::max(1, h - 6));
    lanes_[std::size_t(i)].full = true;
    dynamic_ += lanes_[std::size_t(i)].rect;
    y += h;
  }
  flagRect_ = QRect(left_, y + 3, plotWidth_, std::max(1, top + available - y - 6));
  axisRect_ = QRect(0, flagRect_.bottom() + 2, width(), axisHeight);
  dynamic_ += flagRect_;
  // dynamic_ is everything redrawn on each paint; the static image is copied only outside it.
  dynamic_ += axisRect_;
  staticValid_ = false;
  update();
}

void TrendCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// Maps range.second to row 0 and range.first to row h-1; for example, range (0, 100) with h 101
// puts 25 at row 75. Clamping to -1..h keeps values outside the range just beyond the lane, where
// callers clip them.
int TrendCanvas::YInLane(const Lane& lane, double value) const {
  const int h = lane.rect.height();
  const double y = (lane.range.second - value) / (lane.range.second - lane.range.first) * (h - 1);
  return int(std::floor(std::clamp(y, -1.0, double(h)) + 0.5));
}

void TrendCanvas::Draw(const Frame& frame) {
  t0_ = frame.t0;
  t1_ = frame.t1;
  cursor_ = frame.cursor;
  spans_ = frame.spans;
  grid_ = frame.grid;

  // The event lane lists the flags set in view, in the model's order.
  std::vector<int> rows(flags_.size(), -1);
  std::vector<std::string> shown;
  for (const FlagSpan& s : spans_)
    if (s.flag >= 0 && std::size_t(s.flag) < flags_.size()) rows[std::size_t(s.flag)] = 0;
  for (std::size_t f = 0; f < flags_.size(); ++f)
    if (rows[f] == 0) {
      rows[f] = int(shown.size());
      shown.push_back(flags_[f].label.toStdString());
    }
  flagRows_ = rows;
  // The layout changes only when the row count changes, with 0 and 1 counted alike because Layout
  // always reserves at least one row.
  if (std::max<std::size_t>(1, shown.size()) != std::max<std::size_t>(1, shownFlags_.size())) {
    shownFlags_ = shown;
    Layout();
  }
  shownFlags_ = shown;

  // With no grid, only a repaint happens; the rings keep their last pixels.
  if (!grid_ || grid_->Count() <= 0) {
    update();
    return;
  }
  // A change in column count or column width forces every lane to be redrawn from column 0.
  const bool newGrid = grid_->Count() != count_ || grid_->Width() != width_;
  first_ = grid_->First();
  width_ = grid_->Width();
  count_ = grid_->Count();
  // When t0_ lies at least half a column past the first column's start, the view is drawn one
  // column to the left. Example: width_ 2, first_ 10 and t0_ 21 give 10.5 − 10 = 0.5, so shift_ is
  // 1.
  shift_ = t0_ / width_ - double(first_) >= 0.5 ? 1 : 0;
  double step = 14400;
  // Tenths of a second only where a view is shorter than any live window: a log zoomed to its samples.
  for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0, 7200.0})
    if ((s >= 1 || t1_ - t0_ < 10) && s / width_ >= 100) {
      step = s;
      break;
    }
  const bool newTicks = step != tickStep_;
  // Labels are cached by tenths, so a change between formats with and without tenths empties the
  // cache.
  if (newTicks && (step < 1) != (tickStep_ < 1)) timeLabels_.clear();  // with tenths or without
  tickStep_ = step;

  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    Lane& lane = lanes_[i];
    const auto& columns = grid_->Reduced()[std::size_t(lane.look.channel)];
    std::pair<double, double> range = lane.range;
    // A fixed scale comes from the frame; otherwise the range covers the visible columns' minima
    // and maxima, and a lane with no data keeps its previous range.
    const bool fixed = i < frame.fixed.size() && frame.fixed[i];
    if (fixed) {
      range = *frame.fixed[i];
    } else {
      double lo = INFINITY, hi = -INFINITY;
      for (const TrendHistory::Column& c : columns)
        if (c.any) {
          lo = std::min(lo, double(c.min));
          hi = std::max(hi, double(c.max));
        }
      if (lo <= hi) range = NiceRange(lo, hi);
    }
    if (range != lane.range || fixed != lane.fixed || lane.ticks.empty()) {
      lane.range = range;
      lane.fixed = fixed;
      // About one tick per 30 pixels of lane height, clamped to between 3 and 6.
      lane.ticks = Ticks(range.first, range.second, std::clamp(lane.rect.height() / 30, 3, 6));
      lane.full = true;
      staticValid_ = false;
    }
    if (lane.ring.width() != count_ || lane.ring.height() != lane.rect.height()) {
      // One pixel column per grid column and one row per lane pixel.
      lane.ring = QImage(count_, lane.rect.height(), QImage::Format_RGB32);
      lane.full = true;
    }
    if (lane.full || newGrid || newTicks) {
      lane.gridRows.clear();
      for (double v : lane.ticks) {
        const int y = YInLane(lane, v);
        if (y >= 0 && y < lane.rect.height()) lane.gridRows.push_back(y);
      }
      lane.zeroRow = range.first < 0 && range.second > 0 ? YInLane(lane, 0) : -1;
    }
    // Unless something forces a full redraw, only the last Remade() columns are drawn again: with
    // 400 columns and 3 remade, drawing starts at column 397.
    DrawColumns(lane, columns, lane.full || newGrid || newTicks ? 0 : count_ - grid_->Remade());
    lane.full = false;
  }
  update();
}

// Draws columns from..n-1 of a lane into its ring. It links each column to its neighbours with
// values, repaints the background of those slots and then draws each column's vertical span,
// joined to its neighbours.
void TrendCanvas::DrawColumns(Lane& lane, const std::vector<TrendHistory::Column>& columns, int from) {
  const int n = std::min(int(columns.size()), count_);
  if (from >= n) return;
  // Each column's neighbour with values that its line joins, none across a gap.
  prev_.resize(std::size_t(n));
  next_.resize(std::size_t(n));
  // A column with values links back to the last column with values, unless either side has a gap;
  // an empty column marked gap breaks the chain for everything after it.
  for (int i = 0, last = -1; i < n; ++i) {
    const TrendHistory::Column& c = columns[std::size_t(i)];
    if (c.any) {
      prev_[std::size_t(i)] = c.gapBefore ? -1 : last;
      last = c.gapAfter ? -1 : i;
    } else {
      prev_[std::size_t(i)] = c.gap ? -1 : last;
      if (c.gap) last = -1;
    }
  }
  // The mirror of the scan above, from the right, giving each column's next joined neighbour.
  for (int i = n - 1, last = -1; i >= 0; --i) {
    const TrendHistory::Column& c = columns[std::size_t(i)];
    if (c.any) {
      next_[std::size_t(i)] = c.gapAfter ? -1 : last;
      last = c.gapBefore ? -1 : i;
    } else {
      next_[std::size_t(i)] = c.gap ? -1 : last;
      if (c.gap) last = -1;
    }
  }
  const int h = lane.rect.height();
  uchar* bits = lane.ring.bits();
  const qsizetype stride = lane.ring.bytesPerLine();
  const QRgb colour = lane.ink.rgb();
  // The rows of the columns' highest and lowest values, from the first one a drawn column joins.
  int low = from;
  for (int i = from; i < n; ++i)
    if (prev_[std::size_t(i)] >= 0) low = std::min(low, prev_[std::size_t(i)]);
  tops_.resize(std::size_t(n));
  bottoms_.resize(std::size_t(n));
  for (int i = low; i < n; ++i)
    if (columns[std::size_t(i)].any) {
      tops_[std::size_t(i)] = YInLane(lane, double(columns[std::size_t(i)].max));
      bottoms_[std::size_t(i)] = YInLane(lane, double(columns[std::size_t(i)].min));
    }
  const auto top = [&](int i) { return tops_[std::size_t(i)]; };
  const auto bottom = [&](int i) { return bottoms_[std::size_t(i)]; };
  const auto mid = [&](int i) { return 0.5 * (top(i) + bottom(i)); };
  // The row of the straight line from column a's middle to column b's at column x.
  const auto along = [&](int a, int b, double x) {
    return int(std::floor(mid(a) + (mid(b) - mid(a)) * (x - a) / (b - a) + 0.5));
  };
  // The background row by row (the columns' slots are at most two runs of the ring), a whole lane as fast as a fill.
  rowColours_.assign(std::size_t(h), looks_.background);
  for (int y : lane.gridRows) rowColours_[std::size_t(y)] = looks_.grid;
  if (lane.zeroRow >= 0 && lane.zeroRow < h) rowColours_[std::size_t(lane.zeroRow)] = looks_.zero;
  // The redrawn columns start at slot (first_ + from) mod count_ and may wrap around. With count_
  // 10, first_ 24, from 5 and n 10, firstSlot is 9, run is 1, and the other 4 slots are filled
  // from slot 0.
  const auto firstSlot = int(FloorMod(first_ + from, count_));
  const int run = std::min(n - from, count_ - firstSlot);
  for (const QRgb c : {looks_.background, looks_.grid, looks_.zero}) {
    std::vector<QRgb>& pattern = patterns_[c];
    // Each colour's pattern row is at least count_ long and is reused across calls, so one memcpy
    // paints a whole run.
    if (int(pattern.size()) < count_) pattern.assign(std::size_t(count_), c);
  }
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
    const QRgb* pattern = patterns_[rowColours_[std::size_t(y)]].data();
    std::memcpy(row + firstSlot, pattern, sizeof(QRgb) * std::size_t(run));
    std::memcpy(row, pattern, sizeof(QRgb) * std::size_t(n - from - run));
  }
  for (int i = from; i < n; ++i) {
    const long long absolute = first_ + i;
    const auto slot = int(FloorMod(absolute, count_));
    // A time grid line where the nearest tick falls in this column, found as XOf finds it.
    const double tick = std::round((double(absolute) + 0.5) * width_ / tickStep_) * tickStep_;
    if ((long long)std::floor(tick / width_) == absolute)
      for (int y = 0; y < h; ++y)
        if (y != lane.zeroRow) reinterpret_cast<QRgb*>(bits + y * stride)[slot] = looks_.grid;

    // t greater than b means no pixel: an empty column is drawn only when it lies between two
    // joined neighbours.
    int t = 0, b = -1;
    const int p = prev_[std::size_t(i)], q = next_[std::size_t(i)];
    if (columns[std::size_t(i)].any) {
      t = top(i);
      b = bottom(i);
      // A column next to its predecessor stretches its span to overlap the predecessor's, so a
      // jump between them is drawn as a continuous stroke.
      if (p >= 0 && p == i - 1) {
        // Next to the column before: the span reaches it. (The first column has none: p is -1 there.)
        t = std::min(t, bottom(p));
        b = std::max(b, top(p));
      } else if (p >= 0) {
        // Sparse samples (the normal pace): a straight line across the empty columns.
        const int y = along(p, i, i - 0.5);
        t = std::min(t, y);
        b = std::max(b, y);
      }
      if (q > i + 1) {
        const int y = along(i, q, i + 0.5);
        t = std::min(t, y);
        b = std::max(b, y);
      }
    } else if (p >= 0 && q >= 0) {
      // An empty column between joined neighbours gets the part of their straight line that
      // crosses its width.
      const int y0 = along(p, q, i - 0.5), y1 = along(p, q, i + 0.5);
      t = std::min(y0, y1);
      b = std::max(y0, y1);
    }
    // Clipped to the lane, since YInLane can return -1 or h.
    t = std::max(t, 0);
    b = std::min(b, h - 1);
    for (int y = t; y <= b; ++y) reinterpret_cast<QRgb*>(bits + y * stride)[slot] = colour;
  }
}

// Renders everything outside dynamic_: the lane frames, value ticks and labels, and the axis
// title. The result stays cached until a layout, a range or tick change, or a palette change
// clears staticValid_.
void TrendCanvas::DrawStatic() {
  if (static_.size() != size()) static_ = QImage(size(), QImage::Format_RGB32);
  static_.fill(QColor(looks_.background));
  QPainter p(&static_);
  const QFont plain = SmallFont(10), bold = SmallFont(10, true);
  const auto frame = [&](const QRect& r) {
    p.setPen(looks_.axis);
    // The frame lines lie one pixel left of and below the rect, so ring pixels never cover them.
    p.drawLine(r.left() - 1, r.top(), r.left() - 1, r.bottom() + 1);
    p.drawLine(r.left() - 1, r.bottom() + 1, r.right(), r.bottom() + 1);
  };
  for (const Lane& lane : lanes_) {
    frame(lane.rect);
    p.setFont(lane.fixed ? bold : plain);  // a fixed scale looks different
    const QFontMetrics fm(p.font());
    for (double v : lane.ticks) {
      const int y = lane.rect.top() + YInLane(lane, v);
      if (y < lane.rect.top() || y > lane.rect.bottom()) continue;
      p.setPen(looks_.axis);
      p.drawLine(left_ - 1 - kTickLength, y, left_ - 2, y);
      p.setPen(IsDark(palette()) ? lane.ink : lane.ink.darker(115));
      p.drawText(QRect(0, y - fm.height() / 2, left_ - kTickLength - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                 TickText(v));
    }
  }
  frame(flagRect_);
  p.setFont(plain);
  p.setPen(looks_.label);
  const QFontMetrics fm(plain);
  p.drawText(QRect(left_, axisRect_.bottom() + 1, plotWidth_, fm.height() + 2), Qt::AlignHCenter | Qt::AlignTop,
             "Time (min:s)");
  staticValid_ = true;
}

const QStaticText& TrendCanvas::TimeLabel(double seconds) {
  // Cached by tenths of a second, with the whole cache dropped once it holds more than 64 labels.
  // Example: 3725 s reads "1:02:05", 75 s reads "01:15", and 75 s with sub-second ticks reads
  // "01:15.0".
  const long long tenths = std::llround(seconds * 10);
  auto it = timeLabels_.find(tenths);
  if (it != timeLabels_.end()) return it->second;
  if (timeLabels_.size() > 64) timeLabels_.clear();
  const long long t = std::abs(tenths), s = t / 10;
  QString label = s >= 3600 ? QString("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'))
                            : QString("%1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
  if (tickStep_ < 1) label += QString(".%1").arg(t % 10);
  QStaticText text((tenths < 0 ? "-" : "") + label);
  text.setTextFormat(Qt::PlainText);
  text.prepare(QTransform(), SmallFont(10));
  return timeLabels_.emplace(tenths, text).first->second;
}

int TrendCanvas::XOf(double seconds) const {
  // Example: width_ 2, first_ 10, shift_ 1 and 25 s fall in column 12, giving x = left_ + 2 − 1.
  return left_ + int((long long)std::floor(seconds / width_) - first_) - shift_;
}

// The inverse of XOf, at the centre of the column: x = left_ + 1 in the same example gives (1 + 1
// + 10 + 0.5) × 2 = 25 s.
double TrendCanvas::TimeAt(int x) const { return (double(x - left_ + shift_) + double(first_) + 0.5) * width_; }

void TrendCanvas::PaintFlags(QPainter& p) {
  const QRect& r = flagRect_;
  p.fillRect(r, QColor(looks_.background));
  p.setPen(QColor(looks_.grid));
  for (double t = std::ceil(t0_ / tickStep_) * tickStep_; t <= t1_; t += tickStep_) {
    const int x = XOf(t);
    if (x >= r.left() && x <= r.right()) p.drawLine(x, r.top(), x, r.bottom());
  }
  const int n = int(shownFlags_.size());
  const int textX = r.left() + int(std::lround(0.005 * r.width()));
  if (n == 0) {
    p.setFont(SmallFont(10));
    p.setPen(looks_.note);
    p.drawText(QRect(textX, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter, "No fault or switch set");
    return;
  }
  const auto rowY = [&](int row) {
    // Row 0 is placed at the top. With two rows and a height of 41, the rows sit 11 and 29 pixels
    // down.
    const double value = n - row;  // the first shown at the top
    return r.top() + int(std::lround((n + 0.6 - value) / (n + 0.2) * (r.height() - 1)));
  };
  for (const FlagSpan& s : spans_) {
    if (s.flag < 0 || std::size_t(s.flag) >= flagRows_.size() || flagRows_[std::size_t(s.flag)] < 0) continue;
    const int row = flagRows_[std::size_t(s.flag)];
    const QColor colour = Blend(QColor(looks_.background),
                                OnGround(palette(), flags_[std::size_t(s.flag)].fault ? kFaultColour : kSwitchColour), 150);
    const int x0 = std::max(r.left(), XOf(s.from));
    // Each span lasts at least 1/2000 of the view, so a single instant still shows as a mark.
    const int x1 = std::min(r.right(), XOf(std::max(s.to, s.from + (t1_ - t0_) / 2000)));
    if (x1 >= x0) p.fillRect(x0, rowY(row) - 3, x1 - x0 + 1, 7, colour);
  }
  for (std::size_t f = 0; f < flags_.size(); ++f) {
    if (flagRows_[f] < 0) continue;
    const QFont font = SmallFont(10, flags_[f].fault);
    const QFontMetrics fm(font);
    const QColor colour = OnGround(palette(), flags_[f].fault ? kFaultColour : kSwitchColour);
    const QRect box(textX, rowY(flagRows_[f]) - fm.height() / 2, fm.horizontalAdvance(flags_[f].label) + 4, fm.height());
    // The label's translucent background keeps it readable over the spans behind it.
    p.fillRect(box, looks_.markBack);
    p.setFont(font);
    p.setPen(IsDark(palette()) ? colour : colour.darker(130));
    p.drawText(box, Qt::AlignCenter, flags_[f].label);
  }
}

void TrendCanvas::PaintTimeAxis(QPainter& p) {
  p.fillRect(axisRect_, QColor(looks_.background));
  if (!grid_ || count_ <= 0) return;
  p.setFont(SmallFont(10));
  for (double t = std::ceil(t0_ / tickStep_) * tickStep_; t <= t1_; t += tickStep_) {
    const int x = XOf(t);
    if (x < left_ || x >= left_ + plotWidth_) continue;
    p.setPen(looks_.axis);
    p.drawLine(x, axisRect_.top(), x, axisRect_.top() + kTickLength - 1);
    // Unless the step is sub-second, tick times are rounded to whole seconds before their labels
    // are looked up.
    const QStaticText& text = TimeLabel(tickStep_ < 1 ? t : double(std::llround(t)));
    const double textLeft = x - text.size().width() / 2;
    if (textLeft < 0 || textLeft + text.size().width() > width()) continue;  // never cut in half
    p.setPen(looks_.label);
    p.drawStaticText(QPointF(textLeft, axisRect_.top() + kTickLength + 2), text);
  }
}

void TrendCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!staticValid_) DrawStatic();
  // Parts of the update region outside dynamic_ come straight from the static image.
  for (const QRect& r : event->region() - dynamic_) p.drawImage(r.topLeft(), static_, r);
  for (const Lane& lane : lanes_) {
    const QRect& r = lane.rect;
    const int n = lane.ring.width();
    int shown = 0;
    if (n > 0 && n == count_ && grid_) {
      // View column j is at slot (first + j) mod n and at x = left + j - shift.
      const int len = std::min(n - shift_, r.width());
      const auto start = int(FloorMod(first_ + shift_, n));
      const int part = std::min(len, n - start);
      p.drawImage(r.topLeft(), lane.ring, QRect(start, 0, part, r.height()));
      if (len > part) p.drawImage(QPoint(r.left() + part, r.top()), lane.ring, QRect(0, 0, len - part, r.height()));
      shown = len;
    }
    // Width not covered by ring columns, such as before the first Draw, is filled with background.
    if (shown < r.width()) p.fillRect(QRect(r.left() + shown, r.top(), r.width() - shown, r.height()), QColor(looks_.background));
    p.drawImage(r.topLeft() + QPoint(int(std::lround(0.005 * r.width())), int(std::lround(0.03 * r.height()))), lane.title);
  }
  PaintFlags(p);
  PaintTimeAxis(p);
  // The cursor is drawn only while its time lies inside the view.
  if (cursor_ && grid_ && *cursor_ >= t0_ && *cursor_ <= t1_) {
    const int x = XOf(*cursor_);
    p.setPen(QPen(looks_.cursor, 1, Qt::DashLine));
    for (const Lane& lane : lanes_) p.drawLine(x, lane.rect.top(), x, lane.rect.bottom());
    p.drawLine(x, flagRect_.top(), x, flagRect_.bottom());
  }
}

void TrendCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Pressed(TimeAt(event->position().toPoint().x()));
}

void TrendCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) emit Dragged(TimeAt(event->position().toPoint().x()));
}

void TrendCanvas::wheelEvent(QWheelEvent* event) {
  // A standard wheel notch is 120 units; with Ctrl held, the zoom is anchored at the time under
  // the pointer.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  if (event->modifiers() & Qt::ControlModifier)
    emit ZoomWheel(notches, TimeAt(int(event->position().x())));
  else
    emit Wheel(notches);
}

const TrendCanvas::Lane* TrendCanvas::Find(const std::string& key) const {
  for (const Lane& l : lanes_)
    if (l.look.key == key) return &l;
  return nullptr;
}

int TrendCanvas::LaneIndex(const std::string& key) const {
  const Lane* l = Find(key);
  // The index is the found lane's offset within lanes_, or -1 when no lane has that key.
  return l ? int(l - lanes_.data()) : -1;
}

int TrendCanvas::LaneAt(const QPoint& pos) const {
  for (std::size_t i = 0; i < lanes_.size(); ++i)
    if (lanes_[i].rect.adjusted(-left_, -3, 0, 3).contains(pos)) return int(i);
  return -1;
}

QRect TrendCanvas::PlotRect(const std::string& key) const {
  const Lane* l = Find(key);
  return l ? l->rect : QRect();
}

QString TrendCanvas::LaneTitle(const std::string& key) const {
  const Lane* l = Find(key);
  return l ? l->look.title : QString();
}

QColor TrendCanvas::LaneColour(const std::string& key) const {
  const Lane* l = Find(key);
  return l ? l->look.colour : QColor();
}

std::pair<double, double> TrendCanvas::Range(const std::string& key) const {
  const Lane* l = Find(key);
  return l ? l->range : std::pair<double, double>{0, 0};
}

int TrendCanvas::YOf(const std::string& key, double value) const {
  const Lane* l = Find(key);
  return l ? l->rect.top() + YInLane(*l, value) : -1;
}

LanePoints TrendCanvas::Points(const std::string& key) const {
  const Lane* l = Find(key);
  if (!l || !grid_ || grid_->Count() <= 0) return {};
  // Returns nothing until a grid with columns has been drawn.
  return LaneFromColumns(grid_->Reduced()[std::size_t(l->look.channel)], grid_->GridStart(), grid_->GridEnd());
}

}  // namespace zepra
