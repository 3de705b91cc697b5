/*
 * Draws a fixed-size dashboard into an off-screen image and copies it to the widget on paint. On
 * the first UM_MONITOR_REFRESH, DrawDashboard builds the image from DashboardBackground, which
 * holds the dot grid, the captioned panels and the strips. On each later refresh it blanks the
 * value boxes, writes the texts that DashboardTexts makes from a telemetry snapshot, and shows one
 * fault at a time in the fault bar. The fault index and faultTicks_ carry state from one refresh
 * to the next, and a 500 ms timer runs OnFaultTimer. On resize, TrendArea decides whether the
 * TrendView goes below the dashboard, beside it, or is hidden.
 */
#include "pages/DashboardPage.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cstdio>

#include "core/screen/Format.h"
#include "pages/LogButton.h"
#include "pages/TrendView.h"

namespace zepra {
namespace {

const QColor kValueColour(128, 255, 0);
const QColor kDirectionColour(0, 255, 255);
const QColor kBrakeColour(255, 0, 255);
const QColor kMixDriveColour(0, 0, 255);
const QColor kCruiseColour(0, 255, 0);
const QColor kFaultBarColour(255, 0, 0);

// A font of the given cell height and average character width, so each text
// fills the place measured for it; "Arial Black" falls back to the Arial-metric face.
QFont CellFont(const QString& face, int cellHeight, int averageWidth) {
  QFont f;
  f.setFamilies({face, "Arial", "Liberation Sans", "DejaVu Sans"});
  f.setWeight(QFont::Bold);
  f.setPixelSize(cellHeight);
  const QFontMetricsF m(f);
  const double cell = m.ascent() + m.descent();
  // Rescales the pixel size so that ascent plus descent equals the requested cell. For example, a
  // 70-pixel request that measures 80 becomes 70 * 70 / 80 = 61 pixels after truncation.
  if (cell > 0) f.setPixelSize(std::max(1, int(cellHeight * cellHeight / cell)));
  const QFontMetricsF sized(f);
  const double avg = sized.averageCharWidth();
  // The stretch is the percentage that brings the average width to its target, rounded and kept
  // within 50 to 200. For example, a target of 25 against a measured 20 gives 125.
  if (avg > 0) f.setStretch(std::clamp(int(100.0 * averageWidth / avg + 0.5), 50, 200));
  return f;
}

struct Fonts {
  QFont large = CellFont("Arial Black", 70, 25);
  QFont medium = CellFont("Arial Black", 35, 14);
  QFont fault = CellFont("Arial", 30, 14);
};

const Fonts& DashboardFonts() {
  static const Fonts fonts;  // built once; never changed afterwards
  return fonts;
}

const char* DirectionLetter(int reverse, int direction) {
  const bool positive = direction == 1;
  // The letter is "F" when reverse is 0 and direction is 1, or when reverse is nonzero and
  // direction is not 1. For example, reverse 1 with direction 1 gives "R".
  return (reverse == 0) == positive ? "F" : "R";
}

// Caption font that fits the bar's width.
QFont CaptionFont(const QStringList& captions, int width) {
  QFont f;
  f.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  f.setBold(true);
  // Tries 13 down to 9 pixels and stops at the first size where every caption fits with 2 pixels
  // to spare on each side. If no size fits, the font stays at 9.
  for (int px = 13; px > 8; --px) {
    f.setPixelSize(px);
    const QFontMetrics m(f);
    bool fits = true;
    for (const QString& c : captions) fits = fits && m.horizontalAdvance(c) <= width - 4;
    if (fits) break;
  }
  return f;
}

void Panel(QPainter& p, const QRect& bar, const QRect& value, const QColor& barColour, const QString& caption,
           const QFont& font) {
  p.fillRect(value, Qt::black);
  p.setPen(QColor(70, 74, 80));
  // Shrunk by one pixel so the outline falls inside the value area and not on the pixel past it.
  p.drawRect(value.adjusted(0, 0, -1, -1));
  p.fillRect(bar, barColour);
  // A lighter top line and a darker bottom line edge the bar. The caption is centred in cyan.
  p.setPen(barColour.lighter(130));
  p.drawLine(bar.topLeft(), bar.topRight());
  p.setPen(barColour.darker(150));
  p.drawLine(bar.bottomLeft(), bar.bottomRight());
  p.setFont(font);
  p.setPen(QColor(0, 255, 255));
  p.drawText(bar, Qt::AlignCenter, caption);
}

}  // namespace

QRect DashboardBoxRect(DashboardBox box) {
  // Each entry is left, top, exclusive right and exclusive bottom, indexed by DashboardBox. For
  // example, {407, 219, 644, 288} becomes a 237 × 69 rectangle.
  static constexpr int kBoxes[DashboardBoxCount][4] = {
      {407, 219, 644, 288}, {81, 219, 318, 288},  {593, 123, 710, 156}, {593, 37, 710, 70},
      {16, 123, 133, 156},  {161, 123, 278, 156}, {306, 123, 423, 156}, {451, 123, 568, 156},
      {4, 371, 104, 404},   {105, 371, 205, 404}, {206, 371, 356, 404}, {357, 371, 507, 404},
      {1, 331, 725, 364},
  };
  const auto& b = kBoxes[box];
  return QRect(QPoint(b[0], b[1]), QPoint(b[2] - 1, b[3] - 1));  // right and bottom are exclusive
}

std::array<std::string, BoxFaultBar> DashboardTexts(const TelemetrySample& s, int direction) {
  // The array holds one text for each box before BoxFaultBar. This code and the clearing loop in
  // DrawDashboard both rely on BoxFaultBar coming after every text box.
  std::array<std::string, BoxFaultBar> t;
  // Only a NoData of exactly 1 turns the readings into dashes.
  const bool none = s.NoData == 1;
  t[BoxMotorSpeed] = none ? "---" : s.RpmText;
  t[BoxVehicleSpeed] = none ? "---" : s.SpeedText;
  // The phase current is held in hundredths, so 1234 shows as "12.3".
  t[BoxPhaseCurrent] = none ? "---" : Format("%.1f", s.PhaseCurrent / 100.0);
  // Tenths are dropped and the rest is padded to five digits, so 12345 shows as "01234".
  t[BoxTotalDuration] = none ? "---" : Format("%05d", s.TotalDuration / 10);
  t[BoxVoltage] = none ? "---" : s.VoltageText;
  t[BoxCurrent] = none ? "---" : s.CurrentText;
  t[BoxControllerTemp] = none ? "---" : s.ControllerTempText;
  // A motor temperature above 300 shows "///" in place of its text.
  t[BoxMotorTemp] = none ? "---" : s.MotorTemp > 300 ? "///" : s.MotorTempText;
  t[BoxDirection] = none ? " " : DirectionLetter(s.Reverse, direction);
  t[BoxBrake] = !none && s.Brake ? "BRAKE" : " ";
  t[BoxMixDrive] = !none && s.MixDrive ? "MIXDRV" : " ";
  t[BoxCruise] = s.Cruise ? "CRUISE" : " ";  // follows the switch alone
  return t;
}

QRect TrendArea(QSize page) {
  // Smaller than this a trend is more clutter than help.
  constexpr int kMinHeight = 180, kMinWidth = 420;
  const QRect below(0, kDashboardHeight, page.width(), page.height() - kDashboardHeight);
  // The area below the dashboard is preferred. On a page shorter than the dashboard its height is
  // negative, so this test fails.
  if (below.height() >= kMinHeight && below.width() >= kMinWidth) return below;
  const QRect beside(kDashboardWidth, 0, page.width() - kDashboardWidth, page.height());
  if (beside.width() >= kMinWidth && beside.height() >= kMinHeight) return beside;
  // An empty rectangle makes resizeEvent hide the trend.
  return {};
}

QImage DashboardBackground() {
  QImage img(kDashboardWidth, kDashboardHeight, QImage::Format_RGB32);
  img.fill(Qt::black);
  const QRgb dot = qRgb(99, 106, 113);
  // Puts a grey dot every 6 pixels in both directions, starting at (2, 2).
  for (int y = 2; y < kDashboardHeight; y += 6)
    for (int x = 2; x < kDashboardWidth; x += 6) img.setPixel(x, y, dot);

  QPainter p(&img);
  static constexpr int kColumns[5][2] = {{16, 133}, {161, 278}, {306, 423}, {451, 568}, {593, 710}};
  const QStringList top = {"Total AH(ah)", "Total WH(wh)", "Controller Temp(C)", "Motor Temp(C)",
                           "Total Duration(Hr)"};
  const QStringList second = {"Voltage(V)", "Current(A)", "Controller Temp(C)", "Motor Temp(C)",
                              "Phase Current(A)"};
  // Every column is 117 pixels wide, so one font sized against all ten captions, with 113 usable
  // pixels, serves every panel.
  const QFont small = CaptionFont(top + second, kColumns[0][1] - kColumns[0][0]);
  const QColor grey(153, 153, 153);
  for (int i = 0; i < 5; ++i) {
    const int l = kColumns[i][0], r = kColumns[i][1];
    Panel(p, QRect(QPoint(l, 11), QPoint(r, 32)), QRect(QPoint(l, 33), QPoint(r, 76)), grey, top[i], small);
    Panel(p, QRect(QPoint(l, 97), QPoint(r, 118)), QRect(QPoint(l, 119), QPoint(r, 162)), grey, second[i], small);
  }
  QFont big = small;
  // The large captions are fixed at 16 pixels and are not fitted to their bars.
  big.setPixelSize(16);
  const QColor dark(102, 102, 102);
  Panel(p, QRect(QPoint(80, 196), QPoint(319, 219)), QRect(QPoint(80, 220), QPoint(319, 292)), dark,
        "Vehicle Speed(km/h)", big);
  Panel(p, QRect(QPoint(407, 196), QPoint(646, 219)), QRect(QPoint(407, 220), QPoint(646, 292)), dark,
        "Motor Speed(rpm)", big);
  p.fillRect(QRect(QPoint(0, 331), QPoint(kDashboardWidth - 1, 366)), QColor(153, 0, 0));
  // Everything below the red strip down to the foot of the image is black.
  p.fillRect(QRect(QPoint(0, 367), QPoint(kDashboardWidth - 1, kDashboardHeight - 1)), Qt::black);
  return img;
}

DashboardPage::DashboardPage(AppContext& ctx, QWidget* parent)
    : PageWindow(ctx, parent), timer2_(new QTimer(this)), trend_(new TrendView(ctx, this)) {
  setObjectName("page136");
  trend_->hide();  // until the page has room for it
  // The button belongs to the trend view and sits on its bar, so it is shown and hidden with the
  // trend.
  logButton_ = new LogButton(ctx, trend_);
  // The log's rate starts from the pace the trend is watched at.
  connect(logButton_, &QToolButton::pressed, this,
          [this] { logButton_->SetSuggestedRate(trend_->Choices().fastHz ? trend_->Choices().fastHz : 100); });
  trend_->AddToBar(logButton_);
  // Qt skips clearing the background before each paint; paintEvent covers every pixel of the
  // exposed rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  timer2_->setObjectName("timer2");
  connect(timer2_, &QTimer::timeout, this, &DashboardPage::OnFaultTimer);
  timer2_->start(500);
}

void DashboardPage::OnUserMessage(int message) {
  // Nothing is drawn until the first refresh message arrives, and any other message leaves the
  // page as it is.
  if (message == UM_MONITOR_REFRESH) DrawDashboard();
}

void DashboardPage::DrawDashboard() {
  // The buffer is made once, at the page's size, or at the dashboard's size when the page has no
  // size yet. Later resizes keep it, and paintEvent blacks out whatever it does not cover.
  if (backBuffer_.isNull()) {
    const QSize client = size().isEmpty() ? QSize(kDashboardWidth, kDashboardHeight) : size();
    backBuffer_ = QImage(client, QImage::Format_RGB32);
    backBuffer_.fill(Qt::black);
    QPainter bp(&backBuffer_);
    bp.drawImage(0, 0, DashboardBackground());
  }
  // This is a local copy, so a lost link can be marked here without changing the shared telemetry.
  TelemetrySample s = ctx_.telemetry.Snapshot();
  // With the link down, every value shows its no-data text and the fault list is empty, so the bar
  // stays plain red.
  if (!linkUp_) {
    s.NoData = 1;
    s.Faults.clear();
  }
  const auto texts = DashboardTexts(s, ctx_.vehicle.Direction);
  shownTexts_ = texts;
  const Fonts& fonts = DashboardFonts();

  QPainter p(&backBuffer_);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::black);
  // Refills each value box with black so the old texts do not show through the new ones.
  for (int b = 0; b < BoxFaultBar; ++b) p.drawRect(DashboardBoxRect(DashboardBox(b)));
  p.setBrush(kFaultBarColour);
  // The fault bar is refilled red on every refresh, before any fault text is drawn on it.
  p.drawRect(DashboardBoxRect(BoxFaultBar));

  // Centred across, from the top edge down; clipped to the box.
  const auto text = [&](DashboardBox box, const QFont& font, const QColor& colour, const std::string& t) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(DashboardBoxRect(box), Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(t));
  };
  text(BoxMotorSpeed, fonts.large, kValueColour, texts[BoxMotorSpeed]);
  text(BoxVehicleSpeed, fonts.large, kValueColour, texts[BoxVehicleSpeed]);
  for (DashboardBox b : {BoxPhaseCurrent, BoxTotalDuration, BoxVoltage, BoxCurrent, BoxControllerTemp, BoxMotorTemp})
    text(b, fonts.medium, kValueColour, texts[b]);
  text(BoxDirection, fonts.medium, kDirectionColour, texts[BoxDirection]);
  text(BoxMixDrive, fonts.medium, kMixDriveColour, texts[BoxMixDrive]);
  text(BoxBrake, fonts.medium, kBrakeColour, texts[BoxBrake]);
  text(BoxCruise, fonts.medium, kCruiseColour, texts[BoxCruise]);

  // Stays empty on any refresh that shows no fault.
  shownFault_.clear();
  const int count = int(s.Faults.size());
  if (count > 0) {
    // An index past a shortened list draws nothing this time and restarts at the first fault.
    if (faultIndex_ < count) {
      shownFault_ = s.Faults[std::size_t(faultIndex_)];
      text(BoxFaultBar, fonts.fault, Qt::white, shownFault_);
      // For example, with three faults, index 2 and faultTicks_ at 4, the third fault is drawn.
      // The ticks are then reset and the index becomes 3 % 3 = 0, so the next change shows the
      // first fault.
      if (faultTicks_ > 3) {
        faultTicks_ = 0;
        ++faultIndex_;
      }
      faultIndex_ %= count;
    } else {
      faultIndex_ = 0;  // the list got shorter: start again next time
    }
  }
  // Painting into the buffer is finished before the repaint that copies it is requested.
  p.end();
  update();
}

void DashboardPage::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (backBuffer_.isNull()) {
    // Before the first refresh there is no buffer, so the exposed area takes the window colour.
    p.fillRect(event->rect(), palette().window());
    return;
  }
  // Copies only the exposed part of the buffer.
  p.drawImage(event->rect().topLeft(), backBuffer_, event->rect());
  // A page grown after the first draw: the room the buffer does not cover stays black.
  const QRegion beyond = QRegion(event->rect()) - QRegion(backBuffer_.rect());
  for (const QRect& r : beyond) p.fillRect(r, Qt::black);
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
  PageWindow::resizeEvent(event);
  // Uses the new size from the event, so the trend follows each resize as it happens.
  const QRect area = TrendArea(event->size());
  if (area.isEmpty()) {
    trend_->hide();
  } else {
    trend_->setGeometry(area);
    trend_->show();
  }
}

}  // namespace zepra
