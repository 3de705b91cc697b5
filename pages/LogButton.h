// The "Log" button of the Monitor page's trend: starts and stops a long log and shows how long and large it
// is.
#pragma once

#include <QTimer>
#include <QToolButton>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logs/LogStore.h"
#include "core/session/AppContext.h"
#include "pages/PageRequests.h"

namespace zepra {

// Where the logs of this program are kept.
std::filesystem::path LogFolder(const AppContext& ctx);
// The session being logged now, if any.
std::optional<std::int64_t> RunningLog(const AppContext& ctx);
// What a running log shows: "0:12:03 · 4.2 MB".
QString LogProgressText(const AppContext& ctx);

class LogButton : public QToolButton {
  Q_OBJECT
 public:
  explicit LogButton(AppContext& ctx, QWidget* parent = nullptr);
  ~LogButton() override;

  // What the start dialog offers first: the trend's Fast choice, else 100 samples a second.
  void SetSuggestedRate(int hz) { suggestedHz_ = hz; }
  // What it says while no log runs ("Log" on the trend's bar).
  void SetIdleText(const QString& text) {
    idleText_ = text;
    Refresh();
  }
  // Reads what the session starts with on the link thread, then starts the
  // log; a failure is told through the notifier. False when refused at once.
  bool Start(int rateHz, const std::string& note);
  void Stop();
  // True from Start until the log has begun or failed.
  bool Starting() const { return requests_.Pending(); }
  void Refresh();

 private:
  void Clicked();
  void StopAndTell();

  AppContext& ctx_;
  PageRequests requests_;
  std::shared_ptr<LogStore> store_;  // outlives the log it writes
  struct Life {
    std::mutex mutex;
    bool gone = false;
  };
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::int64_t toldSession_ = 0;
  int suggestedHz_ = 100;
  QString idleText_ = "Log";
  QTimer timer_;
};

}  // namespace zepra
