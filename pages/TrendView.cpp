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

// The rate is a side note: a grey between the text and the ground.
void ShadeRate(QLabel* rate, const QPalette& around) {
  QPalette p = rate->palette();
  p.setColor(QPalette::WindowText, TextShade(around, 170));
  rate->setPalette(p);
}

QPixmap Swatch(const QColor& c) {
  QPixmap p(12, 12);
  p.fill(c);
  return p;
}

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
      canvas_(new TrendCanvas(this)),
      scroll_(new QScrollBar(Qt::Horizontal, this)),
      frameTimer_(new QTimer(this)) {
  setObjectName("trendView");
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers what the canvas does not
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
  ShadeRate(rate_, palette());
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

  connect(canvas_, &QWidget::customContextMenuRequested, this, &TrendView::ShowMenu);
  connect(canvas_, &TrendCanvas::Pressed, this, [this](double seconds) {
    SetCursorAt(seconds);
    Redraw();
  });
  connect(canvas_, &TrendCanvas::Dragged, this, [this](double seconds) { SetCursorAt(seconds); });
  connect(canvas_, &TrendCanvas::Wheel, this, &TrendView::OnWheel);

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
  box->addWidget(canvas_, 1);
  box->addWidget(scroll_);

  // What a screen reader says of each control, and Tab through the bar left to right, then the scroll bar.
  channelsButton_->setAccessibleName("Channels");
  channelsButton_->setAccessibleDescription("Pick the channels the trend draws, each in a lane of its own");
  for (std::size_t i = 0; i < windowButtons_.size(); ++i) {
    windowButtons_[i]->setAccessibleName("Show the last " + WindowText(kTrendWindows[i]));
    windowButtons_[i]->setAccessibleDescription("How much time the trend shows across its width");
  }
  pauseButton_->setAccessibleName("Pause");
  pauseButton_->setAccessibleDescription("Hold the view still; samples keep arriving");
  liveButton_->setAccessibleName("Live");
  liveButton_->setAccessibleDescription("Follow the newest samples again");
  rate_->setAccessibleName("Sample rate");
  rate_->setAccessibleDescription(rate_->toolTip());
  fastLabel->setBuddy(fast_);
  fast_->setAccessibleName("Fast sampling");
  fast_->setAccessibleDescription("How often the controller is asked for its status while the trend is shown");
  readout_->setAccessibleName("Cursor readout");
  readout_->setAccessibleDescription("Every channel's value at the cursor; click the chart to place it");
  canvas_->setAccessibleName("Live trend");
  scroll_->setFocusPolicy(Qt::TabFocus);  // the keyboard moves a paused view too
  scroll_->setAccessibleName("Time position");
  scroll_->setAccessibleDescription("Moves the paused view through the samples received");
  std::vector<QWidget*> order{channelsButton_};
  order.insert(order.end(), windowButtons_.begin(), windowButtons_.end());
  order.insert(order.end(), {pauseButton_, liveButton_, fast_, scroll_});
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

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
  lanes_.clear();
  std::vector<TrendCanvas::LaneLook> looks;
  for (const std::string& key : choices_.picked) {
    const int ch = ChannelIndex(key);
    if (ch < 0) continue;
    const TrendChannel& c = ctx_.trendChannels[std::size_t(ch)];
    lanes_.push_back(ch);
    looks.push_back({ch, c.key, Title(c), ChannelColour(c.key)});
  }
  std::vector<TrendCanvas::FlagLook> flags;
  for (std::size_t f = 0; f < flagLabels_.size(); ++f) flags.push_back({QString::fromStdString(flagLabels_[f]), flagIsFault_[f]});
  canvas_->SetLanes(std::move(looks), std::move(flags));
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

QString TrendView::LaneTitle(const std::string& key) const { return canvas_->LaneTitle(key); }

std::vector<std::string> TrendView::ShownFlags() const { return canvas_->ShownFlags(); }

void TrendView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  for (const QRect& r : event->region() - canvas_->geometry()) p.fillRect(r, palette().color(QPalette::Base));
}

void TrendView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ShadeRate(rate_, palette());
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
  TrendCanvas::Frame frame;
  frame.t0 = t0;
  frame.t1 = t1;
  columns_.Update(ctx_.trend, t0, t1, canvas_->PlotWidth());
  frame.grid = &columns_;
  for (int ch : lanes_) {
    const auto m = choices_.manual.find(ctx_.trendChannels[std::size_t(ch)].key);
    frame.fixed.push_back(m == choices_.manual.end() ? std::nullopt : std::optional(m->second));
  }
  // Marks end with the newest sample: a view that has not filled yet reaches past it.
  const auto held = ctx_.trend.Span();
  const double newest = held ? std::clamp(held->second, t0, t1) : t0;
  frame.spans = FlagSpans(ctx_.trend.FlagEdges(t0, newest), newest);
  frame.cursor = cursor_;
  canvas_->Draw(frame);
  if (paused_) UpdateScrollBar(t0, t1);

  if (cursor_) {
    if (const auto row = ctx_.trend.Nearest(*cursor_))
      readout_->setText(QString::fromStdString("Cursor at " + TrendReadout(ctx_.trendChannels, flagLabels_, *row)));
    else
      readout_->setText("Cursor: nothing received yet");
  } else {
    readout_->setText("Click the chart to read every channel at a time.");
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

void TrendView::OnWheel(double notches) {
  // A notch moves a tenth of the window; back in time away from the wheel's user.
  const auto [t0, t1] = ViewRange();
  ScrollTo(t1 - notches * (t1 - t0) / 10);
  UpdateControls();
}

void TrendView::ShowMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction("Save picture (PNG)...", this, [this] { SavePng(); });
  menu.addAction("Save values (CSV)...", this, [this] { SaveCsv(); });
  if (const int lane = canvas_->LaneAt(pos); lane >= 0) {
    const int channel = lanes_[std::size_t(lane)];
    const TrendChannel& c = ctx_.trendChannels[std::size_t(channel)];
    menu.addSeparator();
    menu.addAction(QString::fromStdString("Scale of " + c.label + "..."), this, [this, channel] { AskScale(channel); });
    QAction* autoScale = menu.addAction(QString::fromStdString("Autoscale " + c.label), this,
                                        [this, key = c.key] { SetAutoScale(key); });
    autoScale->setEnabled(choices_.manual.count(c.key) != 0);
  }
  if (cursor_) {
    menu.addSeparator();
    menu.addAction("Clear cursor", this, [this] { SetCursorAt(std::nullopt); });
  }
  menu.exec(canvas_->mapToGlobal(pos));
}

void TrendView::AskScale(int channel) {
  const TrendChannel& c = ctx_.trendChannels[std::size_t(channel)];
  const auto now = canvas_->Range(c.key);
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
  lo->setValue(now.first);
  hi->setValue(now.second);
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
  if (!canvas_->grab().save(QString::fromStdString(*path), "PNG")) {
    ctx_.notifier.Warning("The picture could not be saved as \"" + *path + "\".");
    return false;
  }
  return true;
}

std::string TrendView::VisibleCsv() const {
  std::vector<int> columns;
  for (int ch : lanes_) columns.push_back(ch);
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
