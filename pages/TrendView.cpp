#include "pages/TrendView.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/screen/Format.h"

namespace zepra {
namespace {

// One colour per channel, kept whichever others are picked; dark enough for a light background.
QColor ChannelColour(const std::string& key) {
  static const std::pair<const char*, QColor> kColours[] = {
      {"motor_speed", QColor(0, 90, 200)},          {"vehicle_speed", QColor(0, 140, 140)},
      {"battery_voltage", QColor(40, 140, 40)},     {"battery_current", QColor(215, 90, 0)},
      {"controller_temperature", QColor(150, 60, 170)}, {"total_duration", QColor(100, 100, 100)},
      {"motor_temperature", QColor(190, 30, 110)},  {"phase_current", QColor(170, 130, 0)},
  };
  for (const auto& [k, c] : kColours)
    if (key == k) return c;
  return QColor(60, 60, 60);
}

const QColor kFaultColour(200, 30, 30);
const QColor kSwitchColour(40, 90, 200);


std::map<std::string, std::string> ReadSettings() {
  std::map<std::string, std::string> out;
  QSettings s;  // the program's own, beside its window size
  s.beginGroup("trend");
  for (const QString& key : s.allKeys()) out[key.toStdString()] = s.value(key).toString().toStdString();
  return out;
}

QString Title(const TrendChannel& c) { return QString::fromStdString(c.label + " (" + c.unit + ")"); }

QString WindowText(int seconds) { return seconds <= 60 ? QString("%1 s").arg(seconds) : QString("%1 min").arg(seconds / 60); }

QString FastText(int hz) { return hz ? QString("%1 Hz").arg(hz) : QString("Normal"); }

QFont SmallFont(int px, bool bold = false) {
  QFont f;
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

QPixmap Swatch(const QColor& c) {
  QPixmap p(12, 12);
  p.fill(c);
  return p;
}

// Draws a lane's points (a lowest and a highest point per pixel column) as
// one filled span per column, joined to the column before. Filled spans skip
// the raster engine's line stroker, which cost several times more per frame
// than everything else of the trend together.
class LaneTrace final : public QCPLayerable {
 public:
  LaneTrace(QCPGraph* graph, const QColor& colour)
      : QCPLayerable(graph->parentPlot(), graph->layer()->name()), graph_(graph), colour_(colour) {}

 protected:
  QRect clipRect() const override { return graph_->keyAxis()->axisRect()->rect(); }
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    applyAntialiasingHint(painter, false, QCP::aePlottables);
  }
  void draw(QCPPainter* painter) override {
    const QCPAxis* x = graph_->keyAxis();
    const QCPAxis* y = graph_->valueAxis();
    const QRect area = clipRect();
    spans_.resize(0);  // keeps the capacity from frame to frame
    links_.resize(0);
    bool open = false, joined = false;  // a column is being collected; it joins the one before
    int column = 0, top = 0, bottom = 0;
    int prevColumn = 0, prevTop = 0, prevBottom = 0;
    const auto close = [&] {
      if (!open) return;
      int t = top, b = bottom;
      if (joined && column == prevColumn + 1) {
        // Next to the column before: the span reaches it.
        if (prevBottom < t) t = prevBottom;
        if (prevTop > b) b = prevTop;
      } else if (joined) {
        // Sparse samples (the normal pace): a line across the empty columns.
        links_.append(QLine(prevColumn, (prevTop + prevBottom) / 2, column, (top + bottom) / 2));
      }
      spans_.append(QRect(column, t, 1, b - t + 1));
      prevColumn = column;
      prevTop = top;
      prevBottom = bottom;
      joined = true;
      open = false;
    };
    // Both axes are linear: one multiply and add a point instead of the axes' own mapping.
    const double x0 = x->coordToPixel(x->range().lower), xs = (x->coordToPixel(x->range().upper) - x0) / x->range().size();
    const double y0 = y->coordToPixel(y->range().lower), ys = (y->coordToPixel(y->range().upper) - y0) / y->range().size();
    const double yLow = area.top() - 1, yHigh = area.bottom() + 1;
    for (auto it = graph_->data()->constBegin(); it != graph_->data()->constEnd(); ++it) {
      if (std::isnan(it->value)) {
        close();
        joined = false;  // a gap: never a line across it
        continue;
      }
      const int px = int(std::floor(x0 + (it->key - x->range().lower) * xs + 0.5));
      const int py = int(std::floor(std::clamp(y0 + (it->value - y->range().lower) * ys, yLow, yHigh) + 0.5));
      if (open && px == column) {
        top = std::min(top, py);
        bottom = std::max(bottom, py);
        continue;
      }
      close();
      column = px;
      top = bottom = py;
      open = true;
    }
    close();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour_);
    painter->drawRects(spans_.constData(), int(spans_.size()));
    if (!links_.isEmpty()) {
      painter->setPen(QPen(colour_, 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawLines(links_.constData(), int(links_.size()));
    }
  }

 private:
  QCPGraph* graph_;
  QColor colour_;
  QVector<QRect> spans_;
  QVector<QLine> links_;
};

}  // namespace

TrendView::TrendView(AppContext& ctx, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      channelsButton_(new QToolButton(this)),
      channelsMenu_(new QMenu(this)),
      pauseButton_(new QToolButton(this)),
      liveButton_(new QToolButton(this)),
      fast_(new QComboBox(this)),
      rate_(new QLabel(this)),
      readout_(new QLabel(this)),
      plot_(new QCustomPlot(this)),
      scroll_(new QScrollBar(Qt::Horizontal, this)),
      frameTimer_(new QTimer(this)) {
  setObjectName("trendView");
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers what the plot does not
  for (const StatusFlag& f : ctx_.link.Model().Flags()) {
    flagLabels_.push_back(f.label);
    flagIsFault_.push_back(f.fault);
  }
  choices_ = TrendChoices::FromSettings(ReadSettings(), ctx_.trendChannels);

  // The bar: what is drawn, over how long, following or not, how fast.
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 2, 4, 0);
  bar->setSpacing(4);
  channelsButton_->setObjectName("trendChannels");
  channelsButton_->setText("Channels");
  channelsButton_->setPopupMode(QToolButton::InstantPopup);
  channelsButton_->setMenu(channelsMenu_);
  for (const TrendChannel& c : ctx_.trendChannels) {
    QAction* a = channelsMenu_->addAction(QIcon(Swatch(ChannelColour(c.key))), Title(c));
    a->setObjectName(QString::fromStdString("trend_" + c.key));
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, [this, key = c.key](bool on) {
      std::vector<std::string> picked;
      for (const TrendChannel& ch : ctx_.trendChannels) {
        const bool was = std::find(choices_.picked.begin(), choices_.picked.end(), ch.key) != choices_.picked.end();
        if (ch.key == key ? on : was) picked.push_back(ch.key);
      }
      if (picked != choices_.picked) SetPicked(picked);
    });
  }
  bar->addWidget(channelsButton_);
  bar->addSpacing(8);
  for (int seconds : kTrendWindows) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString("trendWindow%1").arg(seconds));
    b->setText(WindowText(seconds));
    b->setCheckable(true);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, seconds] { SetWindow(seconds); });
    windowButtons_.push_back(b);
    bar->addWidget(b);
  }
  bar->addSpacing(8);
  pauseButton_->setObjectName("trendPause");
  pauseButton_->setText("Pause");
  connect(pauseButton_, &QToolButton::clicked, this, &TrendView::Pause);
  liveButton_->setObjectName("trendLive");
  liveButton_->setText("Live");
  connect(liveButton_, &QToolButton::clicked, this, &TrendView::GoLive);
  bar->addWidget(pauseButton_);
  bar->addWidget(liveButton_);
  bar->addStretch(1);
  rate_->setObjectName("trendRate");
  rate_->setFont(SmallFont(11));
  rate_->setStyleSheet("color: #555");
  rate_->setMinimumWidth(QFontMetrics(rate_->font()).horizontalAdvance("0000 samples/s"));
  rate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rate_->setToolTip("Status samples received in the last second");
  bar->addWidget(rate_);
  bar->addSpacing(8);
  auto* fastLabel = new QLabel("Fast", this);
  bar->addWidget(fastLabel);
  fast_->setObjectName("trendFast");
  for (int hz : kTrendFastPaces) fast_->addItem(FastText(hz), hz);
  connect(fast_, &QComboBox::activated, this, [this](int index) { SetFast(fast_->itemData(index).toInt()); });
  bar->addWidget(fast_);

  readout_->setObjectName("trendReadout");
  readout_->setFont(SmallFont(11));
  readout_->setWordWrap(true);
  readout_->setMinimumHeight(2 * QFontMetrics(readout_->font()).lineSpacing() + 2);  // all channels fit in two lines
  readout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  readout_->setContentsMargins(6, 0, 6, 0);
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  plot_->setObjectName("trendPlot");
  plot_->setNotAntialiasedElements(QCP::aeAll);
  plot_->setAntialiasedElements(QCP::aeNone);
  plot_->setPlottingHint(QCP::phFastPolylines, false);  // its "fast" path draws each segment alone
  plot_->setPlottingHint(QCP::phCacheLabels, true);
  // One paint buffer instead of two: an empty overlay still costs a full-size clear and blend per frame.
  plot_->layer("overlay")->setMode(QCPLayer::lmLogical);
  plot_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(plot_, &QCustomPlot::customContextMenuRequested, this, &TrendView::ShowMenu);
  connect(plot_, &QCustomPlot::mousePress, this, &TrendView::OnMousePress);
  connect(plot_, &QCustomPlot::mouseMove, this, &TrendView::OnMouseMove);
  connect(plot_, &QCustomPlot::mouseWheel, this, &TrendView::OnWheel);

  scroll_->setObjectName("trendScroll");
  // Shown while paused only: following the newest it would repaint every frame for nothing.
  QSizePolicy keep = scroll_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  scroll_->setSizePolicy(keep);
  scroll_->hide();
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    if (settingScroll_) return;
    paused_ = true;
    viewEnd_ = value / 1000.0;
    UpdateControls();
    Changed();
  });

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);
  box->addLayout(bar);
  box->addWidget(readout_);
  box->addWidget(plot_, 1);
  box->addWidget(scroll_);

  frameTimer_->setObjectName("trendFrames");
  frameTimer_->setInterval(kFrameMs);
  connect(frameTimer_, &QTimer::timeout, this, &TrendView::OnFrame);

  BuildLanes();
  UpdateControls();
}

TrendView::~TrendView() {
  if (isVisible()) ctx_.fastPollHz = 0;
}

int TrendView::ChannelIndex(const std::string& key) const {
  for (std::size_t i = 0; i < ctx_.trendChannels.size(); ++i)
    if (ctx_.trendChannels[i].key == key) return int(i);
  return -1;
}

void TrendView::BuildLanes() {
  for (Lane& lane : lanes_) delete lane.trace;
  plot_->clearItems();
  plot_->clearGraphs();
  plot_->plotLayout()->clear();
  lanes_.clear();
  flagGraphs_.clear();
  flagTexts_.clear();
  plot_->plotLayout()->setRowSpacing(0);
  auto* margins = new QCPMarginGroup(plot_);
  QSharedPointer<QCPAxisTickerTime> timeTicker(new QCPAxisTickerTime);
  timeTicker->setTimeFormat("%m:%s");
  const QColor axisGrey(110, 110, 110);
  const QPen gridPen(QColor(225, 225, 225), 0, Qt::SolidLine);
  const QPen zeroPen(QColor(90, 90, 90), 1, Qt::SolidLine);

  const auto setUp = [&](QCPAxisRect* rect) {
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMargins(QMargins(0, 3, 0, 3));
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    x->setTicker(timeTicker);
    x->setTickLabels(false);
    x->setBasePen(QPen(axisGrey));
    x->setTickPen(QPen(axisGrey));
    x->setSubTickPen(QPen(axisGrey));
    x->grid()->setPen(gridPen);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    y->setBasePen(QPen(axisGrey));
    y->setTickPen(QPen(axisGrey));
    y->setSubTicks(false);
    y->setTickLabelFont(SmallFont(10));
    y->grid()->setPen(gridPen);
    y->grid()->setZeroLinePen(zeroPen);
    y->ticker()->setTickCount(4);
  };

  int row = 0;
  for (const std::string& key : choices_.picked) {
    const int ch = ChannelIndex(key);
    if (ch < 0) continue;
    const TrendChannel& c = ctx_.trendChannels[std::size_t(ch)];
    const QColor colour = ChannelColour(c.key);
    Lane lane;
    lane.channel = ch;
    lane.rect = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(row, 0, lane.rect);
    plot_->plotLayout()->setRowStretchFactor(row, 1);
    setUp(lane.rect);
    lane.rect->axis(QCPAxis::atLeft)->setTickLabelColor(colour.darker(115));
    lane.rect->axis(QCPAxis::atLeft)->setLabel(QString());
    lane.graph = plot_->addGraph(lane.rect->axis(QCPAxis::atBottom), lane.rect->axis(QCPAxis::atLeft));
    lane.graph->setPen(QPen(colour, 1));  // a wide pen costs the raster engine several times more
    lane.graph->setName(Title(c));
    lane.graph->setAdaptiveSampling(false);  // the columns are already one per pixel
    lane.graph->setVisible(false);
    lane.trace = new LaneTrace(lane.graph, colour);
    lane.title = new QCPItemText(plot_);
    lane.title->setClipAxisRect(lane.rect);
    lane.title->position->setType(QCPItemPosition::ptAxisRectRatio);
    lane.title->position->setAxisRect(lane.rect);
    lane.title->position->setCoords(0.005, 0.03);
    lane.title->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    lane.title->setText(Title(c));
    lane.title->setFont(SmallFont(11, true));
    lane.title->setColor(colour.darker(115));
    lane.title->setBrush(QColor(255, 255, 255, 210));
    lane.title->setPadding(QMargins(3, 1, 3, 1));
    lane.cursor = new QCPItemStraightLine(plot_);
    lane.cursor->setClipAxisRect(lane.rect);
    lane.cursor->point1->setAxes(lane.rect->axis(QCPAxis::atBottom), lane.rect->axis(QCPAxis::atLeft));
    lane.cursor->point2->setAxes(lane.rect->axis(QCPAxis::atBottom), lane.rect->axis(QCPAxis::atLeft));
    lane.cursor->setPen(QPen(QColor(0, 0, 0, 160), 1, Qt::DashLine));
    lane.cursor->setVisible(false);
    lanes_.push_back(lane);
    ++row;
  }

  // The event lane: a bar per flag while it is set, faults red, switches blue.
  flagRect_ = new QCPAxisRect(plot_);
  plot_->plotLayout()->addElement(row, 0, flagRect_);
  setUp(flagRect_);
  flagRect_->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
  QCPAxis* fx = flagRect_->axis(QCPAxis::atBottom);
  fx->setTickLabels(true);
  fx->setTickLabelFont(SmallFont(10));
  fx->setTickLabelColor(QColor(70, 70, 70));
  fx->setLabel("Time (min:s)");
  fx->setLabelFont(SmallFont(10));
  fx->setLabelColor(QColor(70, 70, 70));
  QCPAxis* fy = flagRect_->axis(QCPAxis::atLeft);
  fy->setTicks(false);
  fy->setTickLabels(true);  // blank, so the lane keeps the others' margin
  fy->grid()->setVisible(false);
  QSharedPointer<QCPAxisTickerText> none(new QCPAxisTickerText);
  fy->setTicker(none);
  for (std::size_t f = 0; f < flagLabels_.size(); ++f) {
    QCPGraph* g = plot_->addGraph(fx, fy);
    const QColor colour = flagIsFault_[f] ? kFaultColour : kSwitchColour;
    g->setPen(QPen(QColor(colour.red(), colour.green(), colour.blue(), 150), 7, Qt::SolidLine, Qt::FlatCap));
    g->setName(QString::fromStdString(flagLabels_[f]));
    flagGraphs_.push_back(g);
    auto* t = new QCPItemText(plot_);
    t->setClipAxisRect(flagRect_);
    t->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
    t->position->setTypeY(QCPItemPosition::ptPlotCoords);
    t->position->setAxisRect(flagRect_);
    t->position->setAxes(fx, fy);
    t->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->setText(g->name());
    t->setFont(SmallFont(10, flagIsFault_[f]));
    t->setColor(colour.darker(130));
    t->setBrush(QColor(255, 255, 255, 200));
    t->setVisible(false);
    flagTexts_.push_back(t);
  }
  flagTitle_ = new QCPItemText(plot_);
  flagTitle_->setClipAxisRect(flagRect_);
  flagTitle_->position->setType(QCPItemPosition::ptAxisRectRatio);
  flagTitle_->position->setAxisRect(flagRect_);
  flagTitle_->position->setCoords(0.005, 0.5);
  flagTitle_->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  flagTitle_->setFont(SmallFont(10));
  flagTitle_->setColor(QColor(120, 120, 120));
  flagTitle_->setText("No fault or switch set");
  flagCursor_ = new QCPItemStraightLine(plot_);
  flagCursor_->setClipAxisRect(flagRect_);
  flagCursor_->point1->setAxes(fx, fy);
  flagCursor_->point2->setAxes(fx, fy);
  flagCursor_->setPen(QPen(QColor(0, 0, 0, 160), 1, Qt::DashLine));
  flagCursor_->setVisible(false);
  // Keep the lanes' time axes together.
  for (const Lane& l : lanes_)
    connect(fx, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), l.rect->axis(QCPAxis::atBottom),
            qOverload<const QCPRange&>(&QCPAxis::setRange));
  shownFlags_.clear();
  for (QAction* a : channelsMenu_->actions()) {
    const QSignalBlocker block(a);
    const std::string key = a->objectName().toStdString().substr(6);
    a->setChecked(std::find(choices_.picked.begin(), choices_.picked.end(), key) != choices_.picked.end());
  }
  Changed();
}

void TrendView::UpdateControls() {
  for (std::size_t i = 0; i < windowButtons_.size(); ++i)
    windowButtons_[i]->setChecked(kTrendWindows[i] == choices_.windowSeconds);
  pauseButton_->setEnabled(!paused_);
  liveButton_->setEnabled(paused_);
  scroll_->setVisible(paused_);
  const int index = fast_->findData(choices_.fastHz);
  if (index >= 0) fast_->setCurrentIndex(index);
}

void TrendView::Changed() { dirty_ = true; }

void TrendView::Save() {
  QSettings s;  // the program's own, beside its window size
  s.beginGroup("trend");
  s.remove("");
  for (const auto& [k, v] : choices_.ToSettings()) s.setValue(QString::fromStdString(k), QString::fromStdString(v));
}

void TrendView::SetPicked(const std::vector<std::string>& keys) {
  std::vector<std::string> picked;
  for (const TrendChannel& c : ctx_.trendChannels)
    if (std::find(keys.begin(), keys.end(), c.key) != keys.end()) picked.push_back(c.key);
  choices_.picked = picked;
  Save();
  BuildLanes();
}

void TrendView::SetWindow(int seconds) {
  if (std::find(std::begin(kTrendWindows), std::end(kTrendWindows), seconds) == std::end(kTrendWindows)) return;
  choices_.windowSeconds = seconds;
  Save();
  UpdateControls();
  Changed();
}

void TrendView::SetFast(int hz) {
  if (std::find(std::begin(kTrendFastPaces), std::end(kTrendFastPaces), hz) == std::end(kTrendFastPaces)) return;
  choices_.fastHz = hz;
  Save();
  UpdateControls();
  ApplyFast();
}

void TrendView::ApplyFast() { ctx_.fastPollHz = isVisible() ? choices_.fastHz : 0; }

void TrendView::SetManualScale(const std::string& key, double lo, double hi) {
  if (ChannelIndex(key) < 0 || !(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return;
  choices_.manual[key] = {lo, hi};
  Save();
  Changed();
}

void TrendView::SetAutoScale(const std::string& key) {
  if (!choices_.manual.erase(key)) return;
  Save();
  Changed();
}

void TrendView::Pause() {
  if (paused_) return;
  viewEnd_ = ViewRange().second;
  paused_ = true;
  UpdateControls();
  Changed();
}

void TrendView::GoLive() {
  paused_ = false;
  UpdateControls();
  Changed();
}

void TrendView::ScrollTo(double seconds) {
  if (!paused_) Pause();
  const auto span = ctx_.trend.Span();
  const double window = choices_.windowSeconds;
  if (span) seconds = std::clamp(seconds, std::min(span->first + window, span->second), span->second);
  viewEnd_ = seconds;
  Changed();
}

std::pair<double, double> TrendView::ViewRange() const {
  const double window = choices_.windowSeconds;
  double end = window;
  if (paused_) {
    end = viewEnd_;
  } else if (const auto span = ctx_.trend.Span()) {
    end = std::max(span->second, span->first + window);
  }
  return {end - window, end};
}

void TrendView::SetCursorAt(std::optional<double> seconds) {
  cursor_ = seconds;
  Changed();
}

QString TrendView::ReadoutText() const { return readout_->text(); }

QString TrendView::RateText() const { return rate_->text(); }

QCPGraph* TrendView::Graph(const std::string& key) const {
  for (const Lane& l : lanes_)
    if (ctx_.trendChannels[std::size_t(l.channel)].key == key) return l.graph;
  return nullptr;
}

QCPAxis* TrendView::ValueAxis(const std::string& key) const {
  QCPGraph* g = Graph(key);
  return g ? g->valueAxis() : nullptr;
}

QString TrendView::LaneTitle(const std::string& key) const {
  for (const Lane& l : lanes_)
    if (ctx_.trendChannels[std::size_t(l.channel)].key == key) return l.title->text();
  return {};
}

std::vector<std::string> TrendView::ShownFlags() const { return shownFlags_; }

void TrendView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  for (const QRect& r : event->region() - plot_->geometry()) p.fillRect(r, Qt::white);
}

void TrendView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyFast();
  Changed();
  frameTimer_->start();
}

void TrendView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frameTimer_->stop();
  ApplyFast();
}

void TrendView::OnFrame() {
  UpdateRate();
  if (!dirty_ && ctx_.trend.Version() == drawnVersion_) return;
  Redraw();
}

void TrendView::UpdateRate() {
  const double now = ctx_.trend.SecondsOf(TrendHistory::Clock::now());
  rate_->setText(QString("%1 samples/s").arg(ctx_.trend.Count(now - 1, now + 1)));
}

void TrendView::Redraw() {
  drawnVersion_ = ctx_.trend.Version();
  dirty_ = false;
  ++frames_;
  UpdateRate();
  const auto [t0, t1] = ViewRange();
  QCPAxisRect* first = lanes_.empty() ? flagRect_ : lanes_.front().rect;
  const int columns = std::max(1, first->width() > 20 ? first->width() : plot_->width() - 60);
  const TrendColumns::Columns& reduced = columns_.Update(ctx_.trend, t0, t1, columns);

  flagRect_->axis(QCPAxis::atBottom)->setRange(t0, t1);
  for (const Lane& lane : lanes_) {
    const LanePoints pts = LaneFromColumns(reduced[std::size_t(lane.channel)], columns_.GridStart(), columns_.GridEnd());
    QVector<QCPGraphData> data(qsizetype(pts.keys.size()));
    for (std::size_t i = 0; i < pts.keys.size(); ++i) data[qsizetype(i)] = QCPGraphData(pts.keys[i], pts.values[i]);
    lane.graph->data()->set(data, true);
    lane.rect->axis(QCPAxis::atBottom)->setRange(t0, t1);
    const std::string& key = ctx_.trendChannels[std::size_t(lane.channel)].key;
    QCPAxis* y = lane.rect->axis(QCPAxis::atLeft);
    y->ticker()->setTickCount(std::clamp(lane.rect->height() / 30, 3, 6));  // labels never crowd a short lane
    if (auto m = choices_.manual.find(key); m != choices_.manual.end()) {
      y->setRange(m->second.first, m->second.second);
      y->setTickLabelFont(SmallFont(10, true));  // a fixed scale looks different
    } else {
      y->setTickLabelFont(SmallFont(10));
      if (pts.range) {
        const auto r = NiceRange(pts.range->first, pts.range->second);
        y->setRange(r.first, r.second);
      }
    }
    const bool cursorShown = cursor_ && *cursor_ >= t0 && *cursor_ <= t1;
    lane.cursor->setVisible(cursorShown);
    if (cursorShown) {
      lane.cursor->point1->setCoords(*cursor_, 0);
      lane.cursor->point2->setCoords(*cursor_, 1);
    }
  }
  UpdateFlags(t0, t1);
  if (paused_) UpdateScrollBar(t0, t1);

  if (cursor_) {
    if (const auto row = ctx_.trend.Nearest(*cursor_))
      readout_->setText(QString::fromStdString("Cursor at " + TrendReadout(ctx_.trendChannels, flagLabels_, *row)));
    else
      readout_->setText("Cursor: nothing received yet");
  } else {
    readout_->setText("Click the chart to read every channel at a time.");
  }
  plot_->replot(QCustomPlot::rpQueuedRefresh);  // drawn now, shown with the next paint: never twice a frame
}

void TrendView::UpdateFlags(double t0, double t1) {
  const std::vector<FlagSpan> spans = FlagSpans(ctx_.trend.FlagEdges(t0, t1), t1);
  std::vector<int> rows(flagGraphs_.size(), -1);
  shownFlags_.clear();
  for (std::size_t f = 0; f < flagGraphs_.size(); ++f)
    for (const FlagSpan& s : spans)
      if (s.flag == int(f)) {
        rows[f] = int(shownFlags_.size());
        shownFlags_.push_back(flagLabels_[f]);
        break;
      }
  const int n = int(shownFlags_.size());
  for (std::size_t f = 0; f < flagGraphs_.size(); ++f) {
    QVector<QCPGraphData> data;
    const double y = n - rows[f];  // the first shown at the top
    if (rows[f] >= 0)
      for (const FlagSpan& s : spans)
        if (s.flag == int(f)) {
          data.append(QCPGraphData(s.from, y));
          data.append(QCPGraphData(std::max(s.to, s.from + (t1 - t0) / 2000), y));
          data.append(QCPGraphData(s.to, std::numeric_limits<double>::quiet_NaN()));
        }
    flagGraphs_[f]->data()->set(data, true);
    flagTexts_[f]->setVisible(rows[f] >= 0);
    if (rows[f] >= 0) flagTexts_[f]->position->setCoords(0.005, y);
  }
  flagTitle_->setVisible(n == 0);
  flagRect_->axis(QCPAxis::atLeft)->setRange(0.4, std::max(1, n) + 0.6);
  // About 18 pixels a row, at least room for the time axis.
  const int lanes = int(lanes_.size());
  const double stretch = std::clamp(0.25 + 0.12 * std::max(1, n), 0.3, 2.0) * std::max(1, std::min(lanes, 3)) / 3.0;
  plot_->plotLayout()->setRowStretchFactor(lanes, lanes ? stretch : 1.0);
  const bool cursorShown = cursor_ && *cursor_ >= t0 && *cursor_ <= t1;
  flagCursor_->setVisible(cursorShown);
  if (cursorShown) {
    flagCursor_->point1->setCoords(*cursor_, 0);
    flagCursor_->point2->setCoords(*cursor_, 1);
  }
}

void TrendView::UpdateScrollBar(double t0, double t1) {
  const auto span = ctx_.trend.Span();
  settingScroll_ = true;
  if (!span || span->second - span->first <= t1 - t0) {
    scroll_->setRange(0, 0);
    scroll_->setEnabled(false);
  } else {
    scroll_->setEnabled(true);
    scroll_->setRange(int(std::lround((span->first + (t1 - t0)) * 1000)), int(std::lround(span->second * 1000)));
    scroll_->setPageStep(int((t1 - t0) * 1000));
    scroll_->setSingleStep(std::max(1, int((t1 - t0) * 100)));
    scroll_->setValue(int(std::lround(t1 * 1000)));
  }
  settingScroll_ = false;
}

const TrendView::Lane* TrendView::LaneAt(const QPoint& pos) const {
  for (const Lane& l : lanes_)
    if (l.rect->outerRect().contains(pos)) return &l;
  return nullptr;
}

void TrendView::OnMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SetCursorAt(flagRect_->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x()));
  Redraw();
}

void TrendView::OnMouseMove(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  SetCursorAt(flagRect_->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x()));
}

void TrendView::OnWheel(QWheelEvent* event) {
  // A notch moves a tenth of the window; back in time away from the wheel's user.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  const auto [t0, t1] = ViewRange();
  ScrollTo(t1 - notches * (t1 - t0) / 10);
  UpdateControls();
}

void TrendView::ShowMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction("Save picture (PNG)...", this, [this] { SavePng(); });
  menu.addAction("Save values (CSV)...", this, [this] { SaveCsv(); });
  if (const Lane* lane = LaneAt(pos)) {
    const TrendChannel& c = ctx_.trendChannels[std::size_t(lane->channel)];
    menu.addSeparator();
    const Lane copy = *lane;
    menu.addAction(QString::fromStdString("Scale of " + c.label + "..."), this, [this, copy] { AskScale(copy); });
    QAction* autoScale = menu.addAction(QString::fromStdString("Autoscale " + c.label), this,
                                        [this, key = c.key] { SetAutoScale(key); });
    autoScale->setEnabled(choices_.manual.count(c.key) != 0);
  }
  if (cursor_) {
    menu.addSeparator();
    menu.addAction("Clear cursor", this, [this] { SetCursorAt(std::nullopt); });
  }
  menu.exec(plot_->mapToGlobal(pos));
}

void TrendView::AskScale(const Lane& lane) {
  const TrendChannel& c = ctx_.trendChannels[std::size_t(lane.channel)];
  const QCPRange now = lane.rect->axis(QCPAxis::atLeft)->range();
  QDialog dialog(this);
  dialog.setWindowTitle(QString::fromStdString("Scale of " + c.label));
  auto* form = new QFormLayout(&dialog);
  auto* lo = new QDoubleSpinBox(&dialog);
  auto* hi = new QDoubleSpinBox(&dialog);
  for (QDoubleSpinBox* s : {lo, hi}) {
    s->setRange(-1e6, 1e6);
    s->setDecimals(1);
    s->setSuffix(QString::fromStdString(" " + c.unit));
  }
  lo->setValue(now.lower);
  hi->setValue(now.upper);
  form->addRow("Lowest", lo);
  form->addRow("Highest", hi);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* autoButton = buttons->addButton("Autoscale", QDialogButtonBox::ResetRole);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(autoButton, &QPushButton::clicked, &dialog, [&] { dialog.done(2); });
  const int result = dialog.exec();
  if (result == 2) {
    SetAutoScale(c.key);
  } else if (result == QDialog::Accepted) {
    if (lo->value() < hi->value()) SetManualScale(c.key, lo->value(), hi->value());
    else ctx_.notifier.Warning("The lowest value of a scale must be below its highest; the scale is unchanged.");
  }
}

bool TrendView::SavePng() {
  const std::string suggested =
      (ctx_.recordDir / ("trend-" + IsoLocalTime(std::chrono::system_clock::now()).substr(0, 19) + ".png")).string();
  const auto path = ctx_.notifier.SaveFile("PNG pictures (*.png)", "png", suggested);
  if (!path) return false;
  Redraw();
  if (!plot_->savePng(QString::fromStdString(*path))) {
    ctx_.notifier.Warning("The picture could not be saved as \"" + *path + "\".");
    return false;
  }
  return true;
}

std::string TrendView::VisibleCsv() const {
  std::vector<int> columns;
  for (const Lane& l : lanes_) columns.push_back(l.channel);
  const auto [t0, t1] = ViewRange();
  return TrendCsv(ctx_.trend, ctx_.trendChannels, columns, flagLabels_, t0, t1);
}

bool TrendView::SaveCsv() {
  const std::string suggested =
      (ctx_.recordDir / ("trend-" + IsoLocalTime(std::chrono::system_clock::now()).substr(0, 19) + ".csv")).string();
  const auto path = ctx_.notifier.SaveFile("CSV files (*.csv)", "csv", suggested);
  if (!path) return false;
  const std::string text = VisibleCsv();
  errno = 0;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), std::streamsize(text.size()));
  if (out) out.close();
  if (!out) {
    const int e = errno;
    ctx_.notifier.Warning("The values could not be saved as \"" + *path + "\"" + (e ? ": " + std::string(std::strerror(e)) : "") + ".");
    return false;
  }
  return true;
}

}  // namespace zepra
