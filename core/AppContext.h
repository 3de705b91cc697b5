// Everything the windows and the poller share, created once by the main window (or a test).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/ChartHistory.h"
#include "core/ControllerSession.h"
#include "core/LinkThread.h"
#include "core/Notifier.h"
#include "core/RecordingControl.h"
#include "core/TelemetrySample.h"
#include "core/VehicleSettingsFile.h"
#include "core/WindowTitle.h"
#include "link/HidLink.h"

namespace zepra {

struct AppContext {
  AppContext(HidLink& l, Notifier& n, std::filesystem::path dir = std::filesystem::current_path())
      : link(l), session(l), notifier(n), recordDir(std::move(dir)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  HidLink& link;
  ControllerSession session;  // every group exchange, and what the controller last gave
  Notifier& notifier;
  TelemetryStore telemetry;
  RecordingControl recording;
  VehicleSettings vehicle;
  VehicleSettingsFile* settingsFile = nullptr;  // "radio.sav", when the program keeps one
  ChartHistory chart;                // window thread only
  std::atomic<int> CurrentPage{0};
  std::filesystem::path recordDir;   // folder of "file.mot" and the dated copies
  // Last, so it ends before anything its jobs use goes away.
  LinkThread linkThread;
};

}  // namespace zepra
