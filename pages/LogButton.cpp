/*
 * A tool button that starts and stops a log of the status channels. When idle, a click opens a
 * dialog for the rate and a note. Start creates the LogStore once, then sends the work to the link
 * thread through requests_, where the start snapshot is read and ctx.log.Start runs. A 500 ms
 * timer runs Refresh, which polls ctx.log.Now() to set the text, tooltip and enabled state and to
 * catch a log that stopped by itself. life_ is shared with that queued work: the destructor marks
 * it gone under its mutex.
 */
#include "pages/LogButton.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <chrono>

#include "core/logs/LogControl.h"
#include "pages/LogsPage.h"

namespace zepra {

// An empty logDir in the context means the store's default folder.
std::filesystem::path LogFolder(const AppContext& ctx) {
  return ctx.logDir.empty() ? LogStore::DefaultFolder() : ctx.logDir;
}

// Gives the session only while a log runs, so callers can also test it as a plain yes or no.
std::optional<std::int64_t> RunningLog(const AppContext& ctx) {
  const LogControl::Status s = ctx.log.Now();
  return s.running ? std::optional(s.session) : std::nullopt;
}

// Empty while no log runs. Otherwise the elapsed time is converted to a system_clock duration for
// LogDurationText, then joined to the size with a middle dot.
QString LogProgressText(const AppContext& ctx) {
  const LogControl::Status s = ctx.log.Now();
  if (!s.running) return {};
  return LogDurationText(std::chrono::duration_cast<std::chrono::system_clock::duration>(s.elapsed)) +
         " \u00B7 " + QString::fromStdString(LogSizeText(s.bytes));
}

// requests_ ties queued work to this button and the link thread. The first Refresh sets the text
// before the timer's first tick, half a second later.
LogButton::LogButton(AppContext& ctx, QWidget* parent)
    : QToolButton(parent), ctx_(ctx), requests_(*this, ctx.linkThread) {
  setObjectName("trendLog");
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(this, &QToolButton::clicked, this, &LogButton::Clicked);
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, &LogButton::Refresh);
  timer_.start();
  Refresh();
}

// This mutex is the one the worker holds around ctx.log.Start. Either that start finished first,
// and it is stopped here, or the worker then sees gone and skips it.
LogButton::~LogButton() {
  // The store goes with this button: a log it writes ends first, and one
  // whose start is on its way ends as soon as it has begun.
  std::lock_guard lock(life_->mutex);
  life_->gone = true;
  if (store_ && RunningLog(ctx_)) ctx_.log.Stop();
}

void LogButton::Refresh() {
  const LogControl::Status status = ctx_.log.Now();
  // Stopped by itself (a full disk): ended so the list shows it finished, and told once.
  if (!status.running && !status.error.empty() && status.session != toldSession_) StopAndTell();
  QString text = idleText_;
  QString tip = "Log the status channels to this computer for as long as it runs";
  // A pending start wins over a running log, and the button stays disabled meanwhile, so a second
  // click cannot queue another start.
  if (Starting()) {
    text = "Starting log...";
  } else if (RunningLog(ctx_)) {
    text = "Stop log  " + LogProgressText(ctx_);
    tip = "Stop the log; the Logs page lists it";
  }
  if (this->text() != text) setText(text);
  setToolTip(tip);
  setEnabled(!Starting());
}

void LogButton::Clicked() {
  if (Starting()) return;
  if (RunningLog(ctx_)) {
    Stop();
    return;
  }
  QDialog dialog(this);
  dialog.setWindowTitle("Start a log");
  auto* form = new QFormLayout(&dialog);
  auto* rate = new QSpinBox(&dialog);
  rate->setObjectName("logRate");
  rate->setRange(kLogMinHz, kLogMaxHz);
  rate->setSuffix(" samples/s");
  // A suggestion outside the allowed range shows as its nearest limit.
  rate->setValue(std::clamp(suggestedHz_, kLogMinHz, kLogMaxHz));
  auto* note = new QLineEdit(&dialog);
  note->setObjectName("logNote");
  note->setPlaceholderText("What is being tested, for the list of logs");
  note->setMinimumWidth(280);
  form->addRow("Rate", rate);
  form->addRow("Note", note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText("Start log");
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  Start(rate->value(), note->text().toStdString());
}

// Returns true only when the start request was queued; whether the log really began is reported
// later by the reply callback.
bool LogButton::Start(int rateHz, const std::string& note) {
  if (Starting() || RunningLog(ctx_)) return false;
  if (rateHz < kLogMinHz || rateHz > kLogMaxHz) {
    ctx_.notifier.Warning("A log keeps " + std::to_string(kLogMinHz) + " to " + std::to_string(kLogMaxHz) +
                          " samples a second; no log was started.");
    return false;
  }
  // The store is created once and kept for later logs; if its constructor throws, nothing is
  // queued.
  if (!store_) {
    try {
      store_ = std::make_shared<LogStore>(LogFolder(ctx_));
    } catch (const std::exception& e) {
      ctx_.notifier.Warning(std::string("No log was started.\n") + e.what());
      return false;
    }
  }
  // The worker captures the context, a shared copy of the store and life_, but not the button, so
  // it never touches a destroyed button.
  AppContext& ctx = ctx_;
  // What the log starts with is read where the link is used, and the log
  // begins there too, so no sample comes before the snapshot.
  requests_.Ask<std::string>(
      [&ctx, store = store_, life = life_, rateHz, note](std::stop_token stop) -> std::string {
        try {
          LogStart start = ReadLogStart(ctx.session, ctx.trendChannels, rateHz, note, stop);
          std::lock_guard lock(life->mutex);
          if (life->gone) return {};
          ctx.log.Start(*store, start);
          return {};
        } catch (const std::exception& e) {
          return e.what();
        }
      },
      [this](std::string error) {
        if (!error.empty()) ctx_.notifier.Warning("No log was started.\n" + error);
        Refresh();
      });
  Refresh();
  return true;
}

void LogButton::Stop() {
  StopAndTell();
  Refresh();
}

// Recording the session before stopping keeps Refresh from reporting the same self-stopped log
// twice.
void LogButton::StopAndTell() {
  const LogControl::Status status = ctx_.log.Now();
  toldSession_ = status.session;
  // Only the one who ends the writer tells, so a second button stays quiet.
  if (ctx_.log.Stop() && !status.running && !status.error.empty())
    ctx_.notifier.Warning("The log stopped by itself: " + status.error + "\nWhat came before is kept.");
}

}  // namespace zepra
