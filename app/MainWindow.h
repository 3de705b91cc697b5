// The main window: toolbar, tab sheet with the thirteen pages, link lamp, timer and the poller's life.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/config/VehicleSettingsFile.h"
#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"

class QFrame;
class QLabel;
class QTimer;
class QToolBar;

namespace zepra {

class ControllerChooser;
class PageWindow;
class TabSheet;
class StatusPoller;

// Command ids of the toolbar buttons.
enum ToolbarCommand : int {
  ID_MONITOR = 1001,
  ID_SETUP_CONTROL = 1003,
  ID_TEST = 32784,
  ID_RECORD_TABLE = 1066,
  ID_RECORD_CHART = 1067,
  ID_HELP = 1004,
  ID_EXIT = 1002,
};

constexpr int kMainTimerMs = 1000;
constexpr int kToolbarHeight = 62;  // the window grows by this above the 727 x 469 page area
constexpr int kDialogWidth = 727;
constexpr int kDialogHeight = 469;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(AppContext& ctx, std::filesystem::path settingsPath = DefaultSettingsPath(),
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  TabSheet& Tabs() { return *tabSheet_; }
  // One tick of timer 1: dashboard refresh, then link supervision and the lamp.
  void TimerTick();
  // A toolbar command, as if its button had been pressed.
  void OnCommand(int id);
  // Shows page n as a tab click would, read message included.
  void SelectTab(int n);
  // The next (+1) or previous (-1) tab, wrapping round, as a click would.
  void StepTab(int delta);
  // "Motor Control System:" with the link state and the firmware version.
  void UpdateTitle();
  bool LampUp() const { return lampShowsUp_; }
  ControllerChooser& Chooser() { return *chooser_; }
  // A controller was plugged in or pulled out: the link follows on its
  // thread, and the lamp, the line and the chooser show it now.
  void OnDevicesChanged();
  // Talks to another controller once the current page may be left, then reads that page again.
  void SwitchController(const std::string& node);
  // Writes "radio.sav", asks the link thread to stop (without waiting for it;
  // on its way out it copies a running batch) and stops the timer; runs once.
  // Only `windowUp` (a person closing a shown window) may tell a failure in
  // a box; otherwise failures go to stderr and to the note told at the next start.
  void Shutdown(bool windowUp = false);
  // Closes as Exit does, telling failures only on stderr: for SIGTERM and SIGHUP.
  void CloseQuietly();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Hidden or minimised, the window tells the poller so: nobody watches a fast pace then.
  void changeEvent(QEvent* event) override;
  // The lamp and the toolbar's images, in the palette's colours.
  void DrawImages();
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateToolbar();
  void CreateShortcuts();
  // Places every child for the window's size: at the default size exactly as
  // always; extra room goes to the tab sheet, and the lamp row stays at the bottom.
  void LayOut();
  void PlaceLinkLine();
  // Shows page n once the current page may be left, then sends `readMessage` (0: none).
  void ShowPage(int n, int readMessage = 0);
  void RefreshFromPoller(std::function<void()> drawn);
  // The lamp, the line beside it and the dashboard's "---" from one supervision
  // verdict, all in the same step.
  void ShowLink(bool supervisionUp);
  // Lists the controllers again; the line beside the lamp ends where the chooser begins.
  void RefreshChooser();

  AppContext& ctx_;
  VehicleSettingsFile settingsFile_;
  // Owned here for the window's whole life; the tab sheet only references them.
  std::array<std::unique_ptr<PageWindow>, PageCount> pages_;  // by tab index
  QToolBar* toolbar_ = nullptr;
  QFrame* toolbarBorder_ = nullptr;
  QFrame* lineTop_ = nullptr;
  QFrame* lineBottom_ = nullptr;
  QLabel* usb_ = nullptr;
  QWidget* recording_ = nullptr;
  TabSheet* tabSheet_ = nullptr;
  QLabel* lamp_ = nullptr;
  QLabel* linkStatus_ = nullptr;
  ControllerChooser* chooser_ = nullptr;
  int watchId_ = 0;  // the link watcher's listener; 0 for none
  QTimer* timer1_ = nullptr;
  QPixmap lampDownImage_, lampUpImage_;
  bool lampShowsUp_ = false;
  std::string linkLine_;  // what the line beside the lamp says, for the title
  std::unique_ptr<StatusPoller> poller_;
  bool shutDown_ = false;
  bool quietClose_ = false;
  bool leaveAnswered_ = false;  // the current page agreed to be left; the next close goes
};

}  // namespace zepra
