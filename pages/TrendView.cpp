/*
 * A page that draws channel trends either live, from the context's trend history, or in log mode
 * from a session handed to Open. Every control and input goes through Changed(), which only sets
 * dirty_; a timer started on show calls OnFrame every kFrameMs, and Redraw then builds a
 * TrendCanvas::Frame for ViewRange(), reduces the source onto the canvas' PlotWidth() columns and
 * hands both to the canvas before refreshing the rate, scroll bar and readout. Live choices
 * (channels, window, fast pace, manual scales) are saved to the settings group "trend" on each
 * change. In log mode a replay moves the view's end at a speed multiple of the wall clock.
 */
#include "pages/TrendView.h"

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
#include "pages/SchemeColours.h"

namespace zepra {
namespace {

// Keys come back relative to the "trend" group, each value as a string; with nothing saved the map
// is empty and TrendChoices::FromSettings gets it as such.
std::map<std::string, std::string> ReadSettings() {
  std::map<std::string, std::string> out;
  QSettings s;  // the program's own, beside its window size
  s.beginGroup("trend");
  for (const QString& key : s.allKeys()) out[key.toStdString()] = s.value(key).toString().toStdString();
  return out;
}

// A channel with label "P" and unit "bar" is titled "P (bar)".
QString Title(const TrendChannel& c) { return QString::fromStdString(c.label + " (" + c.unit + ")"); }

// Up to a minute in seconds, beyond it whole minutes by integer division: 30 gives "30 s", 60
// gives "60 s", 300 gives "5 min".
QString WindowText(int seconds) { return seconds <= 60 ? QString("%1 s").arg(seconds) : QString("%1 min").arg(seconds / 60); }

// A pace of zero means no fast polling.
QString FastText(int hz) { return hz ? QString("%1 Hz").arg(hz) : QString("Normal"); }

QFont SmallFont(int px, bool bold = false) {
  QFont f;
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// The rate is a side note: a grey between the text and the ground.
void ShadeRate(QLabel* rate, const QPalette& around) {
  QPalette p = rate->palette();
  p.setColor(QPalette::WindowText, TextShade(around, 170));
  rate->setPalette(p);
}

// A 12 by 12 pixel square of the channel's colour, the icon of its entry in the channels menu.
QPixmap Swatch(const QColor& c) {
  QPixmap p(12, 12);
  p.fill(c);
  return p;
}

// What the chart's CSV holds at most: a few hundred MB of text.
constexpr std::size_t kMostCsvRows = 2'000'000;

}  // namespace

// Both public constructors delegate to the private one; the LogMode tag is what selects log mode.
TrendView::TrendView(AppContext& ctx, QWidget* parent) : TrendView(ctx, false, parent) {}

TrendView::TrendView(AppContext& ctx, LogMode, QWidget* parent) : TrendView(ctx, true, parent) {}

TrendView::TrendView(AppContext& ctx, bool logMode, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      logMode_(logMode),
      channelsButton_(new QToolButton(this)),
      channelsMenu_(new QMenu(this)),
      pauseButton_(new QToolButton(this)),
      liveButton_(new QToolButton(this)),
      rate_(new QLabel(this)),
      readout_(new QLabel(this)),
      canvas_(new TrendCanvas(this)),
      scroll_(new QScrollBar(Qt::Horizontal, this)),
      frameTimer_(new QTimer(this)) {
  // In log mode channels_ and the flags stay empty until Open fills them.
  setObjectName(logMode_ ? "logTrendView" : "trendView");
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers what the canvas does not
  if (!logMode_) {
    channels_ = ctx_.trendChannels;
    for (const StatusFlag& f : ctx_.link.Model().Flags()) {
      flagLabels_.push_back(f.label);
      flagIsFault_.push_back(f.fault);
    }
  }
  // Read against the channels known now; in log mode the list is empty here, and Open reads the
  // choices again for the session's channels.
  choices_ = TrendChoices::FromSettings(ReadSettings(), channels_);
  // Must come before the accessibility setup below, which uses the buttons and combo boxes the bar
  // creates.
  BuildBar();

  readout_->setObjectName("trendReadout");
  readout_->setFont(SmallFont(11));
  readout_->setWordWrap(true);
  // Two lines of the readout's font plus 2 pixels.
  readout_->setMinimumHeight(2 * QFontMetrics(readout_->font()).lineSpacing() + 2);  // all channels fit in two lines
  readout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  readout_->setContentsMargins(6, 0, 6, 0);
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  connect(canvas_, &QWidget::customContextMenuRequested, this, &TrendView::ShowMenu);
  // A press redraws at once; a drag only marks the view dirty, so the cursor follows at the frame
  // pace.
  connect(canvas_, &TrendCanvas::Pressed, this, [this](double seconds) {
    SetCursorAt(seconds);
    Redraw();
  });
  connect(canvas_, &TrendCanvas::Dragged, this, [this](double seconds) { SetCursorAt(seconds); });
  connect(canvas_, &TrendCanvas::Wheel, this, &TrendView::OnWheel);
  connect(canvas_, &TrendCanvas::ZoomWheel, this, &TrendView::OnZoomWheel);

  scroll_->setObjectName("trendScroll");
  // Shown while paused only: following the newest it would repaint every frame for nothing.
  QSizePolicy keep = scroll_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  scroll_->setSizePolicy(keep);
  scroll_->hide();
  // The bar's values are milliseconds of view end. settingScroll_ is set while UpdateScrollBar
  // moves the bar itself, so only the user's moves get here; live, such a move pauses the view and
  // sets its end, while log mode goes through ScrollTo, which clamps it or moves the replay.
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    if (settingScroll_) return;
    if (logMode_) {
      ScrollTo(value / 1000.0);
      return;
    }
    paused_ = true;
    viewEnd_ = value / 1000.0;
    UpdateControls();
    Changed();
  });

  // The canvas alone takes the extra height.
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);
  box->addLayout(bar_);
  box->addWidget(readout_);
  box->addWidget(canvas_, 1);
  box->addWidget(scroll_);

  // What a screen reader says of each control, and Tab through the bar left to right, then the scroll bar.
  channelsButton_->setAccessibleName("Channels");
  channelsButton_->setAccessibleDescription("Pick the channels the trend draws, each in a lane of its own");
  // The button's own text finishes the name, e.g. "Show the last 30 s" live or "Show 30 s" in log
  // mode.
  for (QToolButton* b : windowButtons_) {
    b->setAccessibleName((logMode_ ? "Show " : "Show the last ") + b->text());
    b->setAccessibleDescription("How much time the trend shows across its width");
  }
  rate_->setAccessibleName(logMode_ ? "Samples shown" : "Sample rate");
  rate_->setAccessibleDescription(rate_->toolTip());
  readout_->setAccessibleName("Cursor readout");
  readout_->setAccessibleDescription("Every channel's value at the cursor; click the chart to place it");
  scroll_->setFocusPolicy(Qt::TabFocus);  // the keyboard moves a paused view too
  scroll_->setAccessibleName("Time position");
  // The widgets in the order Tab should visit them; each pair is chained below.
  std::vector<QWidget*> order{channelsButton_};
  order.insert(order.end(), windowButtons_.begin(), windowButtons_.end());
  if (logMode_) {
    canvas_->setAccessibleName("Log session trend");
    scroll_->setAccessibleDescription("Moves the view through the session");
    allButton_->setAccessibleName("Show the whole session");
    zoomIn_->setAccessibleName("Zoom in");
    zoomOut_->setAccessibleName("Zoom out");
    replayButton_->setAccessibleName("Replay");
    replayButton_->setAccessibleDescription("Play the session back through the view; press again to pause");
    speed_->setAccessibleName("Replay speed");
    stopButton_->setAccessibleName("Stop replay");
    order.insert(order.end(), {allButton_, zoomIn_, zoomOut_, replayButton_, speed_, stopButton_, scroll_});
  } else {
    canvas_->setAccessibleName("Live trend");
    scroll_->setAccessibleDescription("Moves the paused view through the samples received");
    pauseButton_->setAccessibleName("Pause");
    pauseButton_->setAccessibleDescription("Hold the view still; samples keep arriving");
    liveButton_->setAccessibleName("Live");
    liveButton_->setAccessibleDescription("Follow the newest samples again");
    fast_->setAccessibleName("Fast sampling");
    fast_->setAccessibleDescription("How often the controller is asked for its status while the trend is shown");
    order.insert(order.end(), {pauseButton_, liveButton_, fast_, scroll_});
  }
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  frameTimer_->setObjectName("trendFrames");
  // Started in showEvent and stopped in hideEvent, so a hidden view does no frame work.
  frameTimer_->setInterval(kFrameMs);
  connect(frameTimer_, &QTimer::timeout, this, &TrendView::OnFrame);

  // The menu is filled first because BuildLanes sets the check mark of each of its actions.
  FillChannelsMenu();
  BuildLanes();
  UpdateControls();
}

// Each action's object name is "trend_" plus the channel key, which BuildLanes strips to find the
// key again. A toggle rebuilds the picked list in channels_ order, with the toggled key following
// `on` and the others as they were: channels a, b, c with c and a picked and b switched on give a,
// b, c. SetPicked runs only when the list differs.
void TrendView::FillChannelsMenu() {
  channelsMenu_->clear();
  for (const TrendChannel& c : channels_) {
    QAction* a = channelsMenu_->addAction(QIcon(Swatch(ChannelColour(c.key))), Title(c));
    a->setObjectName(QString::fromStdString("trend_" + c.key));
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, [this, key = c.key](bool on) {
      std::vector<std::string> picked;
      for (const TrendChannel& ch : channels_) {
        const bool was = std::find(choices_.picked.begin(), choices_.picked.end(), ch.key) != choices_.picked.end();
        if (ch.key == key ? on : was) picked.push_back(ch.key);
      }
      if (picked != choices_.picked) SetPicked(picked);
    });
  }
  // No channels (log mode before a session) leaves nothing to pick.
  channelsButton_->setEnabled(!channels_.empty());
}

void TrendView::BuildBar() {
  // The bar: what is drawn, over how long, following or not, how fast.
  bar_ = new QHBoxLayout;
  QHBoxLayout* bar = bar_;
  bar->setContentsMargins(4, 2, 4, 0);
  bar->setSpacing(4);
  channelsButton_->setObjectName("trendChannels");
  channelsButton_->setText("Channels");
  channelsButton_->setPopupMode(QToolButton::InstantPopup);
  channelsButton_->setMenu(channelsMenu_);
  bar->addWidget(channelsButton_);
  bar->addSpacing(8);
  // Log mode adds a one hour window, labelled in hours below.
  std::vector<int> windows(std::begin(kTrendWindows), std::end(kTrendWindows));
  if (logMode_) windows.push_back(3600);
  for (int seconds : windows) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString("trendWindow%1").arg(seconds));
    b->setText(seconds < 3600 ? WindowText(seconds) : QString("%1 h").arg(seconds / 3600));
    b->setCheckable(true);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, seconds] { SetWindow(seconds); });
    windowButtons_.push_back(b);
    bar->addWidget(b);
  }
  if (logMode_) {
    allButton_ = new QToolButton(this);
    allButton_->setObjectName("trendAll");
    allButton_->setText("All");
    allButton_->setToolTip("Show the whole session");
    allButton_->setCheckable(true);
    allButton_->setAutoRaise(true);
    connect(allButton_, &QToolButton::clicked, this, &TrendView::ShowAll);
    bar->addWidget(allButton_);
    zoomIn_ = new QToolButton(this);
    zoomIn_->setObjectName("trendZoomIn");
    zoomIn_->setText("+");
    zoomIn_->setToolTip("Zoom in (Ctrl+wheel over the chart)");
    // Halving or doubling; SetSpan clamps the result between the shortest span and the whole
    // session.
    connect(zoomIn_, &QToolButton::clicked, this, [this] { SetSpan(Window() / 2); });
    zoomOut_ = new QToolButton(this);
    zoomOut_->setObjectName("trendZoomOut");
    // A minus sign rather than a hyphen.
    zoomOut_->setText("\u2212");
    zoomOut_->setToolTip("Zoom out (Ctrl+wheel over the chart)");
    connect(zoomOut_, &QToolButton::clicked, this, [this] { SetSpan(Window() * 2); });
    bar->addWidget(zoomIn_);
    bar->addWidget(zoomOut_);
    bar->addSpacing(8);
    replayButton_ = new QToolButton(this);
    replayButton_->setObjectName("trendReplay");
    replayButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // One button toggles: while the replay runs it pauses it, otherwise it starts or resumes at
    // the speed picked.
    connect(replayButton_, &QToolButton::clicked, this, [this] {
      if (replaying_ && !replayPaused_)
        PauseReplay();
      else
        Replay(speed_->currentData().toInt());
    });
    stopButton_ = new QToolButton(this);
    stopButton_->setObjectName("trendStop");
    stopButton_->setText("Stop");
    connect(stopButton_, &QToolButton::clicked, this, &TrendView::StopReplay);
    speed_ = new QComboBox(this);
    speed_->setObjectName("trendSpeed");
    speed_->setToolTip("How fast the replay runs");
    // Each item holds its speed as data; the text adds a multiplication sign.
    for (int x : kReplaySpeeds) speed_->addItem(QString("%1\u00D7").arg(x), x);
    // A new speed takes effect at once only while the replay runs; otherwise the button's next
    // Replay reads it.
    connect(speed_, &QComboBox::activated, this, [this](int index) {
      if (replaying_ && !replayPaused_) Replay(speed_->itemData(index).toInt());
    });
    bar->addWidget(replayButton_);
    bar->addWidget(speed_);
    bar->addWidget(stopButton_);
    // These two are still created by the constructor; log mode only hides them.
    pauseButton_->hide();
    liveButton_->hide();
  } else {
    bar->addSpacing(8);
    pauseButton_->setObjectName("trendPause");
    pauseButton_->setText("Pause");
    connect(pauseButton_, &QToolButton::clicked, this, &TrendView::Pause);
    liveButton_->setObjectName("trendLive");
    liveButton_->setText("Live");
    connect(liveButton_, &QToolButton::clicked, this, &TrendView::GoLive);
    bar->addWidget(pauseButton_);
    bar->addWidget(liveButton_);
  }
  bar->addStretch(1);
  rate_->setObjectName("trendRate");
  rate_->setFont(SmallFont(11));
  ShadeRate(rate_, palette());
  // Wide enough for the longest expected text, so the label does not change width as the count
  // changes.
  rate_->setMinimumWidth(QFontMetrics(rate_->font()).horizontalAdvance(logMode_ ? "000000 samples shown" : "0000 samples/s"));
  rate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rate_->setToolTip(logMode_ ? "Samples in the part shown" : "Status samples received in the last second");
  bar->addWidget(rate_);
  if (!logMode_) {
    bar->addSpacing(8);
    auto* fastLabel = new QLabel("Fast", this);
    bar->addWidget(fastLabel);
    fast_ = new QComboBox(this);
    fastLabel->setBuddy(fast_);
    fast_->setObjectName("trendFast");
    for (int hz : kTrendFastPaces) fast_->addItem(FastText(hz), hz);
    connect(fast_, &QComboBox::activated, this, [this](int index) { SetFast(fast_->itemData(index).toInt()); });
    bar->addWidget(fast_);
  }
}

// The widget lands after everything already in the bar, at its right end; setTabOrder puts it
// after the bar's last control and so before the scroll bar.
void TrendView::AddToBar(QWidget* widget) {
  widget->setParent(this);
  bar_->addSpacing(8);
  bar_->addWidget(widget);
  setTabOrder(logMode_ ? static_cast<QWidget*>(stopButton_) : fast_, widget);  // at the bar's end, before the scroll bar
}

TrendView::~TrendView() {
  // A live view that goes away while shown hands polling back to its normal pace.
  if (!logMode_ && isVisible()) ctx_.fastPollHz = 0;
}

// Null in log mode with no session open.
const TrendSource* TrendView::Source() const { return logMode_ ? log_.get() : &ctx_.trend; }

// Only log mode opens sessions. The flags start as not faults and take the fault mark of any model
// flag of the same label.
void TrendView::Open(std::shared_ptr<const TrendSource> source, std::vector<TrendChannel> channels,
                     std::vector<std::string> flagLabels) {
  if (!logMode_) return;
  replaying_ = replayPaused_ = false;
  log_ = std::move(source);
  channels_ = std::move(channels);
  flagLabels_ = std::move(flagLabels);
  flagIsFault_.assign(flagLabels_.size(), false);
  // A flag this model knows as a fault is drawn as one.
  for (std::size_t i = 0; i < flagLabels_.size(); ++i)
    for (const StatusFlag& f : ctx_.link.Model().Flags())
      if (f.label == flagLabels_[i]) flagIsFault_[i] = f.fault;
  choices_ = TrendChoices::FromSettings(ReadSettings(), channels_);
  FillChannelsMenu();
  columns_ = TrendColumns{};
  cursor_.reset();
  shortest_ = 1;
  if (const auto span = log_ ? log_->Span() : std::nullopt) {
    // The next float above the session's end makes the last sample counted as well.
    const std::size_t n = log_->Count(span->first, std::nextafter(span->second, INFINITY));
    // A few samples across the narrowest view; a session of one sample still has a view.
    shortest_ = n > 1 ? std::max(0.01, 20 * (span->second - span->first) / double(n - 1)) : 1;
  }
  BuildLanes();
  ShowAll();
}

// With no source ShowAll falls back to a 60 s window and Redraw shows the prompt to open a
// session.
void TrendView::Close() { Open(nullptr, {}, {}); }

int TrendView::ChannelIndex(const std::string& key) const {
  for (std::size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].key == key) return int(i);
  return -1;
}

// lanes_ holds channel indices in the picked order, skipping keys the current channels do not
// have; the canvas gets its lanes from the same loop, so lane i here is lane i there.
void TrendView::BuildLanes() {
  lanes_.clear();
  std::vector<TrendCanvas::LaneLook> looks;
  for (const std::string& key : choices_.picked) {
    const int ch = ChannelIndex(key);
    if (ch < 0) continue;
    const TrendChannel& c = channels_[std::size_t(ch)];
    lanes_.push_back(ch);
    looks.push_back({ch, c.key, Title(c), ChannelColour(c.key)});
  }
  std::vector<TrendCanvas::FlagLook> flags;
  for (std::size_t f = 0; f < flagLabels_.size(); ++f) flags.push_back({QString::fromStdString(flagLabels_[f]), flagIsFault_[f]});
  canvas_->SetLanes(std::move(looks), std::move(flags));
  for (QAction* a : channelsMenu_->actions()) {
    // The blocker keeps setChecked from firing the toggled handler, which would call SetPicked and
    // rebuild the lanes again.
    const QSignalBlocker block(a);
    // Strips the six characters of "trend_".
    const std::string key = a->objectName().toStdString().substr(6);
    a->setChecked(std::find(choices_.picked.begin(), choices_.picked.end(), key) != choices_.picked.end());
  }
  Changed();
}

void TrendView::UpdateControls() {
  if (logMode_) {
    const auto span = log_ ? log_->Span() : std::nullopt;
    const double length = span ? span->second - span->first : 0;
    // "All" means the window covers the whole session, or the shortest span if the session is
    // shorter, within 1e-9 s.
    const bool all = span && window_ >= std::max(length, shortest_) - 1e-9;
    for (std::size_t i = 0; i < windowButtons_.size(); ++i) {
      // Strips the eleven characters of "trendWindow" to read the button's seconds.
      const double seconds = windowButtons_[i]->objectName().mid(11).toDouble();
      windowButtons_[i]->setChecked(span && !all && std::abs(seconds - window_) < 1e-9);
      // A window is offered only if it is shorter than the session.
      windowButtons_[i]->setEnabled(span && seconds < length);
    }
    allButton_->setChecked(all);
    allButton_->setEnabled(bool(span));
    zoomIn_->setEnabled(span && window_ > shortest_ + 1e-9);
    zoomOut_->setEnabled(span && !all);
    replayButton_->setEnabled(bool(span));
    replayButton_->setText(!replaying_ ? "Replay" : replayPaused_ ? "Resume" : "Pause");
    replayButton_->setToolTip(!replaying_ ? "Play the session back from where the view is" : "");
    stopButton_->setEnabled(replaying_);
    speed_->setEnabled(bool(span));
    const int index = speed_->findData(replaySpeed_);
    if (index >= 0) speed_->setCurrentIndex(index);
    scroll_->setVisible(bool(span));
    return;
  }
  // Live, the buttons are exactly kTrendWindows in order, so index i matches.
  for (std::size_t i = 0; i < windowButtons_.size(); ++i)
    windowButtons_[i]->setChecked(kTrendWindows[i] == choices_.windowSeconds);
  pauseButton_->setEnabled(!paused_);
  liveButton_->setEnabled(paused_);
  // Following the newest the bar is hidden; its size policy keeps its space.
  scroll_->setVisible(paused_);
  const int index = fast_->findData(choices_.fastHz);
  if (index >= 0) fast_->setCurrentIndex(index);
}

// Nothing is drawn here; the next frame tick redraws.
void TrendView::Changed() { dirty_ = true; }

void TrendView::Save() {
  if (logMode_) return;  // a session looked at leaves the live choices as they are
  QSettings s;  // the program's own, beside its window size
  s.beginGroup("trend");
  // Clearing the group first drops keys the choices no longer hold.
  s.remove("");
  for (const auto& [k, v] : choices_.ToSettings()) s.setValue(QString::fromStdString(k), QString::fromStdString(v));
}

// The result follows channels_ order and holds each known key once, so unknown keys and repeats
// are dropped: keys c, x, a, c over channels a, b, c give a, c.
void TrendView::SetPicked(const std::vector<std::string>& keys) {
  std::vector<std::string> picked;
  for (const TrendChannel& c : channels_)
    if (std::find(keys.begin(), keys.end(), c.key) != keys.end()) picked.push_back(c.key);
  choices_.picked = picked;
  Save();
  BuildLanes();
}

void TrendView::SetWindow(int seconds) {
  if (logMode_) {
    SetSpan(seconds);
    return;
  }
  // Live only the listed windows are taken.
  if (std::find(std::begin(kTrendWindows), std::end(kTrendWindows), seconds) == std::end(kTrendWindows)) return;
  choices_.windowSeconds = seconds;
  Save();
  UpdateControls();
  Changed();
}

void TrendView::SetFast(int hz) {
  if (logMode_) return;
  if (std::find(std::begin(kTrendFastPaces), std::end(kTrendFastPaces), hz) == std::end(kTrendFastPaces)) return;
  choices_.fastHz = hz;
  Save();
  UpdateControls();
  ApplyFast();
}

void TrendView::ApplyFast() {
  // Fast polling is asked for only while the view is shown; otherwise the pace is zero.
  if (!logMode_) ctx_.fastPollHz = isVisible() ? choices_.fastHz : 0;
}

void TrendView::SetManualScale(const std::string& key, double lo, double hi) {
  // `!(lo < hi)` also turns away a NaN bound.
  if (ChannelIndex(key) < 0 || !(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return;
  choices_.manual[key] = {lo, hi};
  Save();
  Changed();
}

void TrendView::SetAutoScale(const std::string& key) {
  // With no manual scale for the key nothing is saved or redrawn.
  if (!choices_.manual.erase(key)) return;
  Save();
  Changed();
}

void TrendView::Pause() {
  if (logMode_ || paused_) return;
  // While following, ViewRange ends at the newest sample, so the view freezes where it was.
  viewEnd_ = ViewRange().second;
  paused_ = true;
  UpdateControls();
  Changed();
}

void TrendView::GoLive() {
  if (logMode_) return;
  // viewEnd_ is left as it was; ViewRange ignores it while live.
  paused_ = false;
  UpdateControls();
  Changed();
}

double TrendView::Window() const { return logMode_ ? window_ : choices_.windowSeconds; }

// Keeps the end between a window after the first sample and the last sample: span 10..100 with a
// 30 s window clamps to 40..100; span 10..20 gives min(40, 20) = 20 for both bounds. No source or
// span leaves the end as given.
double TrendView::ClampEnd(double end) const {
  const TrendSource* source = Source();
  const auto span = source ? source->Span() : std::nullopt;
  if (!span) return end;
  return std::clamp(end, std::min(span->first + Window(), span->second), span->second);
}

void TrendView::ScrollTo(double seconds) {
  if (logMode_) {
    if (replaying_) {
      // The replay goes on from there.
      const auto span = log_ ? log_->Span() : std::nullopt;
      // Resetting the wall clock makes ReplayPosition go on from the new time.
      replayFrom_ = span ? std::clamp(seconds, span->first, span->second) : seconds;
      replayWall_ = std::chrono::steady_clock::now();
    } else {
      viewEnd_ = ClampEnd(seconds);
    }
    Changed();
    return;
  }
  // Pause sets viewEnd_ too; the line after it replaces that with the clamped target.
  if (!paused_) Pause();
  viewEnd_ = ClampEnd(seconds);
  Changed();
}

// The view is the window ending at `end`. Live and following, that is the newest sample, or a
// window after the first sample while less than a window is held: window 60 with span 5..30 shows
// 5..65. No span shows 0..window.
std::pair<double, double> TrendView::ViewRange() const {
  const double window = Window();
  double end = window;
  if (logMode_) {
    end = replaying_ ? ReplayPosition() : viewEnd_;
  } else if (paused_) {
    end = viewEnd_;
  } else if (const auto span = ctx_.trend.Span()) {
    end = std::max(span->second, span->first + window);
  }
  return {end - window, end};
}

double TrendView::ShortestSpan() const { return shortest_; }

// Log mode only. The width is clamped between shortest_ and the session's length, or shortest_ if
// that is longer.
void TrendView::SetSpan(double seconds, std::optional<double> around) {
  if (!logMode_ || !log_ || !std::isfinite(seconds)) return;
  const auto span = log_->Span();
  if (!span) return;
  const auto [t0, t1] = ViewRange();
  const double length = std::max(span->second - span->first, shortest_);
  const double w = std::clamp(seconds, shortest_, length);
  double end;
  if (replaying_) {
    end = t1;  // the replay's end stays where it is
  } else if (around) {
    // The time under the mouse stays under it.
    const double at = std::clamp(*around, t0, t1);
    // The time under the mouse keeps its fraction of the width: view 0..100, around 25, new width
    // 50 gives end 25 + 75 × 0.5 = 62.5, so 12.5..62.5 with 25 still a quarter in.
    end = at + (t1 - at) * w / (t1 - t0);
  } else {
    // Without a point the view shrinks or grows about its middle: 0..100 to width 50 gives 25..75.
    end = (t0 + t1) / 2 + w / 2;
  }
  window_ = w;
  // While replaying only the width changes; the end stays ReplayPosition.
  if (!replaying_) viewEnd_ = ClampEnd(end);
  UpdateControls();
  Changed();
}

void TrendView::ShowAll() {
  const auto span = log_ ? log_->Span() : std::nullopt;
  // The whole session from its first sample; with none, 60 s from zero.
  window_ = span ? std::max(span->second - span->first, shortest_) : 60;
  viewEnd_ = span ? span->first + window_ : window_;
  UpdateControls();
  Changed();
}

// ViewRange calls this only while replaying, and this calls ViewRange only when not, so they never
// recurse. Running from 100 s at 4× for 2.5 s of wall time gives 110 s, held at the session's end.
double TrendView::ReplayPosition() const {
  if (!replaying_) return ViewRange().second;
  double at = replayFrom_;
  if (!replayPaused_)
    at += replaySpeed_ * std::chrono::duration<double>(std::chrono::steady_clock::now() - replayWall_).count();
  const auto span = log_ ? log_->Span() : std::nullopt;
  return span ? std::min(at, span->second) : at;
}

void TrendView::Replay(int speed) {
  if (!logMode_ || !log_ ||
      std::find(std::begin(kReplaySpeeds), std::end(kReplaySpeeds), speed) == std::end(kReplaySpeeds))
    return;
  const auto span = log_->Span();
  if (!span) return;
  if (replaying_) {
    // replayFrom_ then already counts the time played so far.
    replayFrom_ = ReplayPosition();  // a new speed or a resume goes on from here
  } else {
    // From the left of the view, its end advancing as the samples come in,
    // as they did live. A whole long session shows the last minute as it plays.
    const auto [t0, t1] = ViewRange();
    // A window covering the whole session would show nothing advancing, so it is cut to at most 60
    // s; t0 and t1 were taken before this.
    if (window_ >= span->second - span->first - 1e-9) window_ = std::min(window_, 60.0);
    // A view of the whole session starts the replay at the first sample, any other view at its
    // left edge; starting at the end wraps to the beginning.
    replayFrom_ = t1 >= span->second - 1e-9 && t0 <= span->first + 1e-9 ? span->first : t0;
    if (replayFrom_ >= span->second - 1e-9) replayFrom_ = span->first;
    replaying_ = true;
  }
  replaySpeed_ = speed;
  replayPaused_ = false;
  // The clock is reset after replayFrom_ is fixed, so no time is counted twice.
  replayWall_ = std::chrono::steady_clock::now();
  UpdateControls();
  Changed();
}

void TrendView::PauseReplay() {
  if (!replaying_ || replayPaused_) return;
  // Frozen into replayFrom_; ReplayPosition adds no wall time while paused.
  replayFrom_ = ReplayPosition();
  replayPaused_ = true;
  UpdateControls();
  Changed();
}

void TrendView::StopReplay() {
  if (!replaying_) return;
  const double at = ReplayPosition();
  replaying_ = replayPaused_ = false;
  // The view stays where the replay got to, clamped to a valid end.
  viewEnd_ = ClampEnd(at);
  UpdateControls();
  Changed();
}

// Called each frame tick; while the replay runs every tick is marked dirty so the view moves.
// Reaching the session's end, or losing the session, stops it with the view at the end.
void TrendView::UpdateReplay() {
  if (!replaying_ || replayPaused_) return;
  Changed();
  const auto span = log_ ? log_->Span() : std::nullopt;
  if (!span || ReplayPosition() >= span->second) {
    // At the end the replay stops where the session ends.
    replaying_ = false;
    viewEnd_ = ClampEnd(span ? span->second : viewEnd_);
    UpdateControls();
  }
}

// nullopt clears the cursor.
void TrendView::SetCursorAt(std::optional<double> seconds) {
  cursor_ = seconds;
  Changed();
}

QString TrendView::ReadoutText() const { return readout_->text(); }

QString TrendView::RateText() const { return rate_->text(); }

QString TrendView::LaneTitle(const std::string& key) const { return canvas_->LaneTitle(key); }

// Returns a copy of the canvas' list.
std::vector<std::string> TrendView::ShownFlags() const { return canvas_->ShownFlags(); }

// With WA_OpaquePaintEvent Qt does not clear the background, so every part of the region outside
// the canvas is filled with the Base colour here.
void TrendView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  for (const QRect& r : event->region() - canvas_->geometry()) p.fillRect(r, palette().color(QPalette::Base));
}

void TrendView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The rate's shade is derived from the palette and so must follow it.
  if (event->type() == QEvent::PaletteChange) ShadeRate(rate_, palette());
}

void TrendView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyFast();
  // Marked dirty so the first tick draws even if nothing arrived.
  Changed();
  frameTimer_->start();
}

void TrendView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frameTimer_->stop();
  // After the stop, ApplyFast sets the poll pace from isVisible() as it now stands.
  ApplyFast();
}

void TrendView::OnFrame() {
  if (logMode_) {
    UpdateReplay();
    if (dirty_) Redraw();
    return;
  }
  UpdateRate();
  // The rate updates every tick; the chart only when something marked it dirty or the history's
  // version moved since the last draw.
  if (!dirty_ && ctx_.trend.Version() == drawnVersion_) return;
  Redraw();
}

void TrendView::UpdateRate() {
  if (logMode_) return;
  const double now = ctx_.trend.SecondsOf(TrendHistory::Clock::now());
  // Samples from a second before now up to a second after it.
  rate_->setText(QString("%1 samples/s").arg(ctx_.trend.Count(now - 1, now + 1)));
}

void TrendView::Redraw() {
  const TrendSource* source = Source();
  // Cleared first, so a change made while drawing marks the next tick dirty again.
  dirty_ = false;
  ++frames_;
  const auto [t0, t1] = ViewRange();
  TrendCanvas::Frame frame;
  frame.t0 = t0;
  frame.t1 = t1;
  frame.cursor = cursor_;
  if (!source) {
    columns_ = TrendColumns{};
    canvas_->Draw(frame);
    rate_->clear();
    readout_->setText("Open a session to see it here.");
    return;
  }
  // The version is read before the columns, so samples arriving during the update make OnFrame
  // draw again on the next tick.
  drawnVersion_ = source->Version();
  UpdateRate();
  columns_.Update(*source, t0, t1, canvas_->PlotWidth());
  frame.grid = &columns_;
  for (int ch : lanes_) {
    const auto m = choices_.manual.find(channels_[std::size_t(ch)].key);
    // One entry per lane, in lanes_ order, matching the canvas' lanes.
    frame.fixed.push_back(m == choices_.manual.end() ? std::nullopt : std::optional(m->second));
  }
  // Marks end with the newest sample: a view that has not filled yet reaches past it.
  const auto held = source->Span();
  // E.g. view 40..100 with the newest sample at 70: every flag's marks stop at 70.
  const double newest = held ? std::clamp(held->second, t0, t1) : t0;
  frame.spans = FlagSpans(source->FlagEdges(t0, newest), newest);
  canvas_->Draw(frame);
  // The scroll bar is shown only when paused or in log mode, so only then is it kept in step.
  if (paused_ || logMode_) UpdateScrollBar(t0, t1);
  if (logMode_) rate_->setText(QString("%1 samples shown").arg(source->Count(t0, std::nextafter(t1, INFINITY))));

  if (cursor_) {
    if (const auto row = source->Nearest(*cursor_))
      readout_->setText(QString::fromStdString("Cursor at " + TrendReadout(channels_, flagLabels_, *row)));
    else
      readout_->setText("Cursor: nothing received yet");
  } else {
    readout_->setText("Click the chart to read every channel at a time.");
  }
}

// All values are milliseconds of view end. Span 0..300 s with a 60 s view at its end gives range
// 60000..300000, page 60000, single step 6000 (a tenth of the view) and value 300000. A session
// that fits in the view disables the bar.
void TrendView::UpdateScrollBar(double t0, double t1) {
  const TrendSource* source = Source();
  const auto span = source ? source->Span() : std::nullopt;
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

void TrendView::OnWheel(double notches) {
  // A notch moves a tenth of the window; back in time away from the wheel's user.
  const auto [t0, t1] = ViewRange();
  // Positive notches move back: with a 60 s window one notch moves the end 6 s earlier. Live,
  // ScrollTo pauses the view first.
  ScrollTo(t1 - notches * (t1 - t0) / 10);
  UpdateControls();
}

void TrendView::OnZoomWheel(double notches, double seconds) {
  if (!logMode_) {
    OnWheel(notches);  // live, Ctrl changes nothing
    return;
  }
  // Away from the user zooms in, as in most programs.
  SetSpan(Window() * std::pow(0.8, notches), seconds);
}

void TrendView::ShowMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction("Save picture (PNG)...", this, [this] { SavePng(); });
  menu.addAction("Save values (CSV)...", this, [this] { SaveCsv(); });
  // Lane-specific items appear only over a lane; lanes_ and the canvas' lanes share their order.
  if (const int lane = canvas_->LaneAt(pos); lane >= 0) {
    const int channel = lanes_[std::size_t(lane)];
    const TrendChannel& c = channels_[std::size_t(channel)];
    menu.addSeparator();
    menu.addAction(QString::fromStdString("Scale of " + c.label + "..."), this, [this, channel] { AskScale(channel); });
    QAction* autoScale = menu.addAction(QString::fromStdString("Autoscale " + c.label), this,
                                        [this, key = c.key] { SetAutoScale(key); });
    // Autoscale is offered only while a manual scale is set.
    autoScale->setEnabled(choices_.manual.count(c.key) != 0);
  }
  if (cursor_) {
    menu.addSeparator();
    menu.addAction("Clear cursor", this, [this] { SetCursorAt(std::nullopt); });
  }
  // exec blocks until the menu closes.
  menu.exec(canvas_->mapToGlobal(pos));
}

void TrendView::AskScale(int channel) {
  const TrendChannel& c = channels_[std::size_t(channel)];
  // The dialog starts from the range the lane shows now, whether auto or manual.
  const auto now = canvas_->Range(c.key);
  QDialog dialog(this);
  dialog.setWindowTitle(QString::fromStdString("Scale of " + c.label));
  auto* form = new QFormLayout(&dialog);
  auto* lo = new QDoubleSpinBox(&dialog);
  auto* hi = new QDoubleSpinBox(&dialog);
  for (QDoubleSpinBox* s : {lo, hi}) {
    // Values are limited to ±1e6 and shown with one decimal, so the starting range is rounded to
    // one decimal.
    s->setRange(-1e6, 1e6);
    s->setDecimals(1);
    s->setSuffix(QString::fromStdString(" " + c.unit));
  }
  lo->setValue(now.first);
  hi->setValue(now.second);
  form->addRow("Lowest", lo);
  form->addRow("Highest", hi);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* autoButton = buttons->addButton("Autoscale", QDialogButtonBox::ResetRole);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Result 2 tells Autoscale apart from Cancel (0) and OK (1).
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
      (ctx_.recordDir / (std::string(logMode_ ? "log-" : "trend-") + IsoLocalTime(std::chrono::system_clock::now()).substr(0, 19) + ".png")).string();
  const auto path = ctx_.notifier.SaveFile("PNG pictures (*.png)", "png", suggested);
  if (!path) return false;
  // Drawn first so the picture holds the latest state rather than the last frame tick's.
  Redraw();
  if (!canvas_->grab().save(QString::fromStdString(*path), "PNG")) {
    ctx_.notifier.Warning("The picture could not be saved as \"" + *path + "\".");
    return false;
  }
  return true;
}

std::string TrendView::VisibleCsv() const {
  std::vector<int> columns;
  // The columns follow the lanes' order on screen.
  for (int ch : lanes_) columns.push_back(ch);
  const auto [t0, t1] = ViewRange();
  const TrendSource* source = Source();
  return source ? TrendCsv(*source, channels_, columns, flagLabels_, t0, t1) : std::string();
}

bool TrendView::SaveCsv() {
  const std::string suggested =
      (ctx_.recordDir / (std::string(logMode_ ? "log-" : "trend-") + IsoLocalTime(std::chrono::system_clock::now()).substr(0, 19) + ".csv")).string();
  if (logMode_) {
    // The visible part is made in memory; a whole long session is streamed by the Logs page's export.
    const auto [t0, t1] = ViewRange();
    // Checked before asking for a path, so a view of too many samples never opens the dialog; no
    // session also ends here.
    if (!log_ || log_->Count(t0, t1) > kMostCsvRows) {
      ctx_.notifier.Warning("The part shown holds too many samples to save from the chart; zoom in, or export the "
                            "whole session with \"Export CSV...\" of the Logs page.");
      return false;
    }
  }
  const auto path = ctx_.notifier.SaveFile("CSV files (*.csv)", "csv", suggested);
  if (!path) return false;
  const std::string text = VisibleCsv();
  // Cleared so the warning names a system error only if the stream's failure set one.
  errno = 0;
  // Binary mode writes the text byte for byte, with no line ending translation.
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
