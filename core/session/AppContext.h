// Everything the windows and the poller share, created once by the main window (or a test).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/config/VehicleSettingsFile.h"
#include "core/logs/LogControl.h"
#include "core/recording/ChartHistory.h"
#include "core/recording/RecordingControl.h"
#include "core/screen/Notifier.h"
#include "core/screen/WindowTitle.h"
#include "core/session/ControllerSession.h"
#include "core/session/LinkThread.h"
#include "core/session/TelemetrySample.h"
#include "core/trend/TrendHistory.h"
#include "link/HidLink.h"

namespace zepra {

struct AppContext {
  AppContext(HidLink& l, Notifier& n, std::filesystem::path dir = std::filesystem::current_path())
      : link(l),
        session(l),
        notifier(n),
        trendChannels(TrendChannels(l.Model())),
        trend(trendChannels.size(), l.Model().Flags().size()),
        recordDir(std::move(dir)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  HidLink& link;
  ControllerSession session;  // every group exchange, and what the controller last gave
  Notifier& notifier;
  TelemetryStore telemetry;
  const std::vector<TrendChannel> trendChannels;  // what the live trend can draw
  TrendHistory trend;                             // every status sample of this session, for the trend
  LogControl log;                                 // the long log, fed by the poller while one runs
  RecordingControl recording;
  VehicleSettings vehicle;
  VehicleSettingsFile* settingsFile = nullptr;  // "radio.sav", when the program keeps one
  ChartHistory chart;                // window thread only
  std::atomic<int> CurrentPage{0};
  // The status pace the live trend asks for, in samples a second; 0 is the
  // normal pace. It applies only while the Monitor page is shown in a window
  // that is not hidden or minimised (windowHidden).
  std::atomic<int> fastPollHz{0};
  std::atomic<bool> windowHidden{false};
  std::filesystem::path recordDir;   // folder of "file.mot" and the dated copies
  std::filesystem::path logDir;      // folder of the log database; empty: LogStore::DefaultFolder()
  // Last, so it ends before anything its jobs use goes away.
  LinkThread linkThread;
};

}  // namespace zepra
