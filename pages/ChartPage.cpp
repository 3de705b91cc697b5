#include "pages/ChartPage.h"

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "core/files/TextFile.h"
#include "core/recording/ChartMath.h"
#include "core/recording/RecordingCsv.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/Format.h"
#include "pages/SchemeColours.h"

namespace zepra {

namespace {

const QColor kRpmColour(255, 0, 0);
const QColor kVoltColour(0, 255, 0);
const QColor kAmpColour(0, 0, 255);
const QColor kCtColour(0, 255, 255);
const QColor kMtColour(255, 0, 255);

// The chart's paper, ink and greys from the palette (white, black and light greys
// in the light scheme), and its curves' colours made to read on that paper.
struct ChartInks {
  explicit ChartInks(const QPalette& pal)
      : paper(pal.color(QPalette::Base)),
        ink(pal.color(QPalette::Text)),
        gridGaps(TextShade(pal, 43)),
        strip(TextShade(pal, 35)),
        rpm(OnGround(pal, kRpmColour)),
        volt(OnGround(pal, kVoltColour)),
        amp(OnGround(pal, kAmpColour)),
        ct(OnGround(pal, kCtColour)),
        mt(OnGround(pal, kMtColour)) {}
  QColor paper, ink, gridGaps, strip, rpm, volt, amp, ct, mt;
};

// Text placed by its top-left corner, black on an opaque white box unless the pen says otherwise.
void TextOut(QPainter& p, int x, int y, const QString& text) {
  p.drawText(x, y + p.fontMetrics().ascent(), text);
}

// A one-pixel line on any screen: at 150 % a one-unit line would fall
// between device pixels and be drawn 1 or 2 pixels wide, or not at all at a clipped edge.
QPen Hairline(QPen pen) {
  pen.setWidth(1);
  pen.setCosmetic(true);
  return pen;
}

// Draws into one frame: origin at its corner, clipped to it, default attributes.
class FrameScope {
 public:
  FrameScope(QPainter& p, const QRect& frame, const ChartInks& inks) : p_(p) {
    p_.save();
    p_.translate(frame.topLeft());
    // At a fractional scale (150 %) the frame's edge may fall inside a device
    // pixel; half a unit more keeps its own outline from being clipped away.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const qreal pad = dpr == std::floor(dpr) ? 0.0 : 0.5;
    p_.setClipRect(QRectF(-pad, -pad, frame.width() + 2 * pad, frame.height() + 2 * pad));
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setPen(Hairline(inks.ink));
    p_.setBackgroundMode(Qt::OpaqueMode);
    p_.setBackground(inks.paper);
  }
  ~FrameScope() { p_.restore(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  QPainter& p_;
};

// A filled rectangle from (x0, y0) up to but not including (x1, y1), outlined by the current pen.
void Box(QPainter& p, const ChartInks& inks, int x0, int y0, int x1, int y1, const QColor& fill) {
  p.setPen(Hairline(inks.ink));
  p.setBrush(fill);
  p.drawRect(x0, y0, x1 - x0 - 1, y1 - y0 - 1);
  p.setBrush(Qt::NoBrush);
}

void ColourLine(QPainter& p, const ChartInks& inks, const QColor& colour, int x0, int x1, int y) {
  p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(x0, y, x1, y);
  p.setPen(Hairline(inks.ink));
}

}  // namespace

ChartPage::ChartPage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);
  setMouseTracking(true);
}

QRect ChartPage::PlotFrame() const {
  return DuRect(3, 21, 354, 206).adjusted(0, 0, Growth().width(), Growth().height());
}
QRect ChartPage::TimeFrame() const {
  return DuRect(3, 227, 354, 20).translated(0, Growth().height()).adjusted(0, 0, Growth().width(), 0);
}
QRect ChartPage::ScaleFrame() const {
  return DuRect(357, 2, 126, 245).translated(Growth().width(), 0).adjusted(0, 0, 0, Growth().height());
}
QRect ChartPage::LegendFrame() const {
  const QRect nominal =
      DuRect(3, 248, 478, 27).translated(0, Growth().height()).adjusted(0, 0, Growth().width(), 0);
  const int lift = std::clamp(kPageHeight - height(), 0, TimeFrame().height() / 3);
  return nominal.translated(0, -lift);
}

void ChartPage::DrawChart(QPainter& p) const {
  const ChartHistory& c = ctx_.chart;
  const ChartInks inks(palette());
  p.setFont(font());

  const QRect plot = PlotFrame();
  {
    FrameScope scope(p, plot, inks);
    const int W = plot.width(), H = plot.height();
    Box(p, inks, 0, 0, W, H, inks.paper);
    QPen dotted = Hairline(inks.ink);
    dotted.setDashPattern({1.0, 1.0});
    p.setPen(dotted);
    p.setBackground(inks.gridGaps);
    for (int i = 0; i < 9; ++i) {
      const int y = (i + 1) * H / 10;
      const int x = (i + 1) * W / 10;
      p.drawLine(0, y, W, y);
      p.drawLine(x, 0, x, H);
    }
    if (c.SampleCount <= 0) return;

    const int n = std::min(c.SampleCount, int(ChartHistory::kSlots));
    const double xs = ChartStep(W, n);
    const ChartMaxima m = ComputeMaxima(c);
    const struct {
      const std::array<int, ChartHistory::kSlots>& values;
      int maximum;
      const QColor& colour;
    } series[] = {{c.Rpm, m.rpm, inks.rpm},
                  {c.Volts, m.volts, inks.volt},
                  {c.Amps, m.amps, inks.amp},
                  {c.CtDeg, m.Temperature(), inks.ct},
                  {c.MtDeg, m.Temperature(), inks.mt}};
    p.setBackgroundMode(Qt::TransparentMode);
    QPolygon points(n);
    for (const auto& s : series) {
      if (s.maximum == 0) continue;
      for (int i = 0; i < n; ++i) points[i] = QPoint(int(xs * i), CurveY(H, s.values[std::size_t(i)], s.maximum));
      p.setPen(QPen(s.colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      if (n > 1) p.drawPolyline(points);
    }
  }

  const ChartMaxima m = ComputeMaxima(c);
  const QRect scale = ScaleFrame();
  {
    FrameScope scope(p, scale, inks);
    const int W = scale.width(), H = scale.height();
    Box(p, inks, 0, 0, W, H, inks.paper);
    for (int q = 1; q <= 3; ++q) p.drawLine(q * W / 4, 0, q * W / 4, H);
    const auto header = [&](const QColor& colour, int x, const char* text) {
      p.setPen(colour);
      TextOut(p, x, 2, QString::fromLatin1(text));
      TextOut(p, x, H - 20, QString::fromLatin1(text));
    };
    header(inks.rpm, 5, "RPM");
    header(inks.volt, W / 4 + 5, "V");
    header(inks.amp, 2 * W / 4 + 5, "A");
    header(inks.ct, 3 * W / 4 + 2, "Tc/");
    header(inks.mt, 3 * W / 4 + 23, "Tm");
    p.setPen(inks.ink);
    const int tops[4] = {ScaleTop(m.rpm), ScaleTop(m.volts), ScaleTop(m.amps), ScaleTop(m.Temperature())};
    for (int col = 0; col < 4; ++col) {
      const int x = col * W / 4 + 5;
      for (int k = 0; k <= 10; ++k) TextOut(p, x, k * H / 12 + 23, QString::fromStdString(ScaleLabel(tops[col], k)));
    }
  }

  const QRect time = TimeFrame();
  {
    FrameScope scope(p, time, inks);
    const int W = time.width(), H = time.height();
    Box(p, inks, 0, 0, W, H, inks.paper);
    const int last = c.TimeMs[std::size_t(std::min(c.SampleCount, int(ChartHistory::kSlots)) - 1)];
    for (int i = 0; i < 10; ++i) {
      const int x = (i + 1) * W / 10;
      p.drawLine(x, 0, x, H);
      TextOut(p, i * W / 10 + 2, 4, QString::fromStdString(TimeLabel(last, i)));
    }
  }

  // Last: on a short page the legend overlaps the foot of the time strip,
  // and must stay whole.
  const QRect legend = LegendFrame();
  {
    FrameScope scope(p, legend, inks);
    Box(p, inks, 0, 0, legend.width(), legend.height(), inks.strip);
    TextOut(p, 2, 2, QStringLiteral("RPM:"));
    ColourLine(p, inks, inks.rpm, 40, 80, 10);
    TextOut(p, 85, 2, QStringLiteral("V:"));
    ColourLine(p, inks, inks.volt, 100, 140, 10);
    TextOut(p, 145, 2, QStringLiteral("A:"));
    ColourLine(p, inks, inks.amp, 160, 205, 10);
    TextOut(p, 210, 2, QStringLiteral("C/T:"));
    ColourLine(p, inks, inks.ct, 238, 278, 10);
    TextOut(p, 283, 2, QStringLiteral("M/T:"));
    ColourLine(p, inks, inks.mt, 313, 353, 10);
    TextOut(p, 2, 22, QString::fromStdString(MaxText(m)));
  }
}

void ChartPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawChart(p);
  if (!readout_ || ctx_.chart.SampleCount <= 0) return;
  const ChartInks inks(palette());
  const QRect legend = LegendFrame();
  FrameScope scope(p, legend, inks);
  Box(p, inks, 280, 18, legend.width(), legend.height(), inks.strip);
  TextOut(p, 284, 22, *readout_);
}

void ChartPage::mouseMoveEvent(QMouseEvent* event) {
  // The read-out's area was measured on the nominal plot; a grown plot maps onto it.
  const QPoint at = event->position().toPoint();
  const QRect plot = PlotFrame(), nominal = DuRect(3, 21, 354, 206);
  const int x = nominal.left() + (at.x() - plot.left()) * nominal.width() / plot.width();
  const int y = nominal.top() + (at.y() - plot.top()) * nominal.height() / plot.height();
  if (const auto n = ReadoutIndex(x, y, ctx_.chart.SampleCount)) {
    readout_ = QString::fromStdString(ReadoutText(ctx_.chart, *n));
    update(LegendFrame());
  }
  PageWindow::mouseMoveEvent(event);
}

int ChartPage::SavePng(const QString& path) const {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(palette().window().color());
  {
    QPainter p(&image);
    DrawChart(p);
    const ChartInks inks(palette());
    // A picture away from the program still says which recording it shows,
    // where the page puts its mouse read-out.
    if (const QString caption = QString::fromStdString(PictureCaption(ctx_.chart.Name)); !caption.isEmpty()) {
      const QRect legend = LegendFrame();
      FrameScope scope(p, legend, inks);
      Box(p, inks, 280, 18, legend.width(), legend.height(), inks.strip);
      TextOut(p, 284, 22, caption);
    }
  }
  // Encoded in memory and written like every other file: whole or not at
  // all, and a failure keeps the system's reason.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return ENOMEM;
  return ReplaceFile(path.toStdString(), std::string_view(png.constData(), std::size_t(png.size())));
}

std::string ChartPage::PictureCaption(const std::string& name) {
  if (name.empty()) return {};
  const auto t = TimeOfDatedName(name + ".dat");
  if (!t) return "Recording " + name;
  return "Recording " + name + Format(", %04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour,
                                      t->minute, t->second);
}

void ChartPage::SaveChartAs() {
  const std::string stem = ctx_.chart.Name.empty() ? std::string("chart") : ctx_.chart.Name;
  const auto path = ctx_.notifier.SaveFile("PNG images (*.png)", "png", (ctx_.recordDir / (stem + ".png")).string());
  if (!path) return;
  if (const int error = SavePng(QString::fromStdString(*path)); error != 0) {
    ctx_.notifier.Message("The chart was not saved.\n" + *path + ": cannot be written: " + ErrorText(error));
    return;
  }
  ctx_.recording.SetNote("Saved chart", *path);
}

void ChartPage::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* save = menu.addAction(QString::fromUtf8("Save chart as PNG\u2026"));
  save->setObjectName(QStringLiteral("actionSaveChart"));
  connect(save, &QAction::triggered, this, &ChartPage::SaveChartAs);
  menu.exec(event->globalPos());
}

void ChartPage::showEvent(QShowEvent* event) {
  readout_.reset();  // a fresh paint of the page drops the old read-out
  PageWindow::showEvent(event);
}

}  // namespace zepra
