/*
 * Drives a MainWindow built over a simulated bench through its toolbar, tabs, timer ticks,
 * settings file, signals, recordings and resizing, and checks what it shows and writes. Each test
 * calls Open, which builds the window against the bench's context and a settings path inside the
 * bench's folder. Open stops the window's own timer, so every tick comes from an explicit
 * TimerTick call. Settings are checked as raw bytes, read back by SettingsBytes once the window
 * has been destroyed or has saved. Waits on background work go through WaitFor, except where a
 * test starves the event loop on purpose.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/MainWindow.h"
#include "app/RecordingIndicator.h"
#include "app/SignalClose.h"
#include "app/TabSheet.h"
#include "app/WindowPlace.h"
#include "core/recording/RecordingControl.h"
#include "core/recording/SampleRecord.h"
#include "core/screen/PageTable.h"
#include "pages/AcceleratorPage.h"
#include "pages/BackupPage.h"
#include "pages/LogsPage.h"
#include "pages/BatteryPage.h"
#include "pages/ChartPage.h"
#include "pages/ControllerPage.h"
#include "pages/DashboardPage.h"
#include "pages/HelpPage.h"
#include "pages/MotorPage.h"
#include "pages/RevisePage.h"
#include "pages/StartPage.h"
#include "pages/TablePage.h"
#include "pages/TestPage.h"
#include "pages/VehiclePage.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::WaitFor;

// Owns the bench and the window. Members are destroyed in reverse order, so window goes before
// bench. Each test has no window until it calls Open.
class MainWindowTest : public ::testing::Test {
 protected:
  // Must run before a test touches window. It can be called again after window.reset() to model a
  // second start that reads the same settings path.
  void Open() {
    window = std::make_unique<MainWindow>(bench.ctx, settings);
    // Ticks are driven by the tests.
    window->findChild<QTimer*>("timer1")->stop();
  }
  // Reads the whole settings file. A missing file opens as a failed stream and gives an empty
  // vector, which the size asserts in the tests then catch.
  Bytes SettingsBytes() const {
    std::ifstream in(settings, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  void SelectVehicle() { window->SelectTab(VehiclePageIndex); }

  test::SimBench bench;
  // Nothing in the fixture creates cfg/zepra. FirstRunWritesDefaults relies on the window's save
  // creating the missing folders.
  std::filesystem::path settings = bench.dir.path() / "cfg" / "zepra" / "radio.sav";
  std::unique_ptr<MainWindow> window;
};

// Checks the fixed layout: a 727-wide client whose height is 469 plus the toolbar, seven toolbar
// buttons found by numeric id with their text and 50x48 icons, and fourteen tabs in a fixed order.
TEST_F(MainWindowTest, CaptionSizeToolbarAndPagesInOrder) {
  Open();
  EXPECT_TRUE(window->windowTitle().startsWith("Motor Control System: "));
  EXPECT_EQ(window->width(), 727);
  EXPECT_EQ(window->height(), 469 + kToolbarHeight);
  const char* labels[] = {"Monitor", "Setup Control", "Test", "Record Table", "Record Chart", "Help", "Exit"};
  const int ids[] = {1001, 1003, 32784, 1066, 1067, 1004, 1002};
  // labels and ids are paired by index, so both arrays must keep seven entries in the same order.
  for (int i = 0; i < 7; ++i) {
    auto* button = window->findChild<QToolButton*>(QString("button%1").arg(ids[i]));
    ASSERT_NE(button, nullptr) << ids[i];
    EXPECT_EQ(button->text(), labels[i]);
    EXPECT_EQ(button->iconSize(), QSize(50, 48));
  }
  TabSheet& sheet = window->Tabs();
  const char* titles[] = {"Monitor", "Controller", "Motor", "Accelerator", "Revise", "Battery",
                          "Start", "Vehicle", "Test", "Table", "Chart", "Help", "Backup", "Logs"};
  ASSERT_EQ(sheet.PageCount(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(sheet.TabBar()->tabText(i), titles[i]);
  // Pages 2 and 3, Motor and Accelerator, are checked only by title above, not by type.
  EXPECT_NE(dynamic_cast<DashboardPage*>(sheet.Page(0)), nullptr);
  EXPECT_NE(dynamic_cast<ControllerPage*>(sheet.Page(1)), nullptr);
  EXPECT_NE(dynamic_cast<RevisePage*>(sheet.Page(4)), nullptr);
  EXPECT_NE(dynamic_cast<BatteryPage*>(sheet.Page(5)), nullptr);
  EXPECT_NE(dynamic_cast<StartPage*>(sheet.Page(6)), nullptr);
  EXPECT_NE(dynamic_cast<VehiclePage*>(sheet.Page(7)), nullptr);
  EXPECT_NE(dynamic_cast<TestPage*>(sheet.Page(8)), nullptr);
  EXPECT_NE(dynamic_cast<TablePage*>(sheet.Page(9)), nullptr);
  EXPECT_NE(dynamic_cast<ChartPage*>(sheet.Page(10)), nullptr);
  EXPECT_NE(dynamic_cast<HelpPage*>(sheet.Page(11)), nullptr);
  EXPECT_NE(dynamic_cast<BackupPage*>(sheet.Page(12)), nullptr);
  EXPECT_NE(dynamic_cast<LogsPage*>(sheet.Page(13)), nullptr);
  EXPECT_NE(window->findChild<QLabel*>("staticUsb"), nullptr);
  // The lamp is compared to an exact rectangle, so any move of it in the layout fails here.
  EXPECT_EQ(window->findChild<QLabel*>("bitmapUsb")->geometry(), QRect(48, 512, 14, 14));
}

// Each toolbar click must set the context's CurrentPage, make that page visible and move the tab
// bar to it. Exit (1002) is clicked last because it hides the window.
TEST_F(MainWindowTest, ToolbarButtonsShowTheirPages) {
  Open();
  window->show();
  // Pairs are button id, then expected page index. Monitor comes after other pages have been
  // shown, so its click is a real switch back.
  const std::pair<int, int> cases[] = {{1003, 1}, {32784, 8}, {1066, 9}, {1067, 10}, {1004, 11}, {1001, 0}};
  for (auto [id, page] : cases) {
    QTest::mouseClick(window->findChild<QToolButton*>(QString("button%1").arg(id)), Qt::LeftButton);
    EXPECT_EQ(bench.ctx.CurrentPage, page) << id;
    EXPECT_TRUE(window->Tabs().Page(page)->isVisible()) << id;
    EXPECT_EQ(window->Tabs().TabBar()->currentIndex(), page) << id;
  }
  QTest::mouseClick(window->findChild<QToolButton*>("button1002"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

// The Setup Control command reads the controller group each time, even when the Controller page is
// already shown. A click on the already selected tab does not read it again.
TEST_F(MainWindowTest, SetupControlReadsTheControllerGroupEvenWhenShown) {
  Open();
  window->show();
  const auto edit = [&] { return window->findChild<QLineEdit*>("edit1002"); };
  ASSERT_NE(edit(), nullptr);
  // Waits up to 2000 ms for the edit to show the text, since the value read from the controller
  // arrives asynchronously.
  const auto shows = [&](const char* text) { return WaitFor([&] { return edit()->text() == text; }, 2000); };
  window->OnCommand(ID_SETUP_CONTROL);
  EXPECT_EQ(bench.ctx.CurrentPage, ControllerPageIndex);
  // With the bench's starting group, this field shows 200.
  EXPECT_TRUE(shows("200"));
  Bytes group = bench.controller.Group(Cmd::ControllerRead);
  group[0] = 0x05;  // 1500 tenths: shown as 150
  group[1] = 0xDC;
  bench.controller.SetGroup(Cmd::ControllerRead, group);
  // A click on the selected tab does not read again; the toolbar button does.
  QTest::mouseClick(window->Tabs().TabBar(), Qt::LeftButton, {},
                    window->Tabs().TabBar()->tabRect(ControllerPageIndex).center());
  // The short wait gives any read a chance to land, so an unchanged 200 shows that none was made.
  QTest::qWait(50);
  EXPECT_EQ(edit()->text(), "200");
  window->OnCommand(ID_SETUP_CONTROL);
  EXPECT_TRUE(shows("150"));
}

// Follows the link going down and coming back. When the device is unplugged, each TimerTick counts
// supervision down while the lamp stays up. Only the tick after the count reaches zero drops the
// lamp and sets NoData.
TEST_F(MainWindowTest, PollerFillsTelemetryAndSupervisionFollowsTheLink) {
  Open();
  // Waits for the poller to clear NoData, then expects the simulator's 1500 rpm in the snapshot.
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  EXPECT_EQ(bench.ctx.telemetry.Snapshot().RpmText, "1500");

  bench.device.Unplug();
  ASSERT_TRUE(WaitFor([&] { return !bench.link.Connected(); }));
  // The count of 3 makes the trace exact: ticks 1 to 3 take it from 3 to 0 with the lamp up, and
  // tick 4 finds it at 0 and drops the lamp.
  test::SetSupervision(bench.ctx.link, 3);
  for (int tick = 0; tick < 3; ++tick) {
    window->TimerTick();
    EXPECT_TRUE(window->LampUp()) << tick;
  }
  EXPECT_EQ(bench.ctx.link.Supervision().Count(), 0);
  EXPECT_EQ(bench.ctx.telemetry.NoData(), 0);
  window->TimerTick();
  EXPECT_FALSE(window->LampUp());
  EXPECT_EQ(bench.ctx.telemetry.NoData(), 1);
  // Going down leaves the fault list empty rather than keeping the last faults.
  EXPECT_TRUE(bench.ctx.telemetry.Snapshot().Faults.empty());

  // After replugging, the poller must clear NoData on its own before a tick lights the lamp again.
  bench.device.Plug();
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  window->TimerTick();
  EXPECT_TRUE(window->LampUp());
}

// The lamp, the line beside it and the dashboard tell one story while the
// controller goes silent and comes back: whenever one of them changes, the
// other two have changed with it.
TEST_F(MainWindowTest, LampLineAndDashboardChangeTogether) {
  Open();
  auto* line = window->findChild<QLabel*>("staticLinkStatus");
  auto* motor = dynamic_cast<DashboardPage*>(window->Tabs().RegisteredPage(MonitorPageIndex));
  ASSERT_TRUE(line && motor);
  struct Seen {
    bool lamp, connected, values;
    std::string text, voltage;
  };
  // Samples all three at once. The dashboard counts as showing values when its voltage box is not
  // "---".
  const auto look = [&] {
    const std::string voltage = motor->ShownTexts()[BoxVoltage];
    return Seen{window->LampUp(), line->text().startsWith("Connected"), voltage != "---",
                line->text().toStdString(), voltage};
  };
  // Serves events with a supervision tick every tenth round, looking after
  // every round; bounded by rounds, not by time.
  const auto serveUntil = [&](bool up) {
    for (int round = 0; round < 600; ++round) {
      QTest::qWait(10);
      if (round % 10 == 0) window->TimerTick();
      const Seen s = look();
      // Checked on every round, not only at the end, so a single round where one of the three lags
      // the others fails the test.
      EXPECT_TRUE(s.lamp == s.connected && s.lamp == s.values)
          << "lamp " << s.lamp << ", line \"" << s.text << "\", voltage \"" << s.voltage << "\"";
      // Returns the first round in which all three agree with the wanted state.
      if (s.lamp == up && s.connected == up && s.values == up) return s;
    }
    ADD_FAILURE() << "the link never went " << (up ? "up" : "down");
    return look();
  };
  serveUntil(true);

  // Silence, unlike unplugging, must give the "not answering" line.
  SimFaults silent;
  silent.silent = true;
  bench.device.SetFaults(silent);
  const Seen down = serveUntil(false);
  EXPECT_EQ(down.text, std::string("Controller at ") + SimulatedDevice::kControllerPath + " is not answering");
  // A silent controller leaves the dashboard's fault text empty.
  EXPECT_TRUE(motor->ShownFault().empty());

  // An empty SimFaults turns every fault off, so the link must come back up by itself.
  bench.device.SetFaults({});
  const Seen up = serveUntil(true);
  EXPECT_EQ(up.text, std::string("Connected to the controller at ") + SimulatedDevice::kControllerPath);
}

// Supervision counts down only while the Monitor page is shown: five ticks on the Help page leave
// the count at 3 and the lamp up.
TEST_F(MainWindowTest, CountdownOnlyWhileMonitorIsShown) {
  Open();
  window->Tabs().SetCurPage(HelpPageIndex);
  test::SetSupervision(bench.ctx.link, 3);
  for (int tick = 0; tick < 5; ++tick) window->TimerTick();
  EXPECT_EQ(bench.ctx.link.Supervision().Count(), 3);
  EXPECT_TRUE(window->LampUp());
}

// Writes a six-byte settings file before Open and expects the window to load it into the vehicle
// settings. It then checks that the save at destruction writes ten bytes whose first six match.
TEST_F(MainWindowTest, SettingsLoadedAtStartAndWrittenAtExit) {
  // The folder is created by hand because no window exists yet to create it.
  std::filesystem::create_directories(settings.parent_path());
  {
    std::ofstream out(settings, std::ios::binary);
    out.write("\x02\x0D\x03\xE8\x03\x02", 6);
  }
  Open();
  EXPECT_DOUBLE_EQ(bench.ctx.vehicle.WheelDiameter, 52.5);
  EXPECT_DOUBLE_EQ(bench.ctx.vehicle.GearRatio, 10.0);
  EXPECT_EQ(bench.ctx.vehicle.ComPort, 3);
  EXPECT_EQ(bench.ctx.vehicle.Direction, 2);
  // The test expects the first six bytes unchanged after this, so the extra hundredth must not
  // alter what is written.
  bench.ctx.vehicle.WheelDiameter = 52.55;
  window.reset();
  const Bytes b = SettingsBytes();
  // Ten bytes are written although only six were read at start, so the save writes more than the
  // hand-made file held.
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0x02, 0x0D, 0x03, 0xE8, 0x03, 0x02}));
}

// With no settings file, Open runs on defaults, and the save at destruction writes them out,
// creating the missing folders.
TEST_F(MainWindowTest, FirstRunWritesDefaults) {
  Open();
  window.reset();
  const Bytes b = SettingsBytes();
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0x01, 0xF4, 0x04, 0x01, 0x01, 0x01}));
}

// Destroying the window while the poller waits on a draw request must not hang. The teardown must
// finish within a second.
TEST_F(MainWindowTest, ExitOnMonitorPageWhilePollerWaitsForDraw) {
  bench.controller.SetStill(false);
  Open();
  window->show();
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  // The window thread stops serving events here, so the poller's next draw
  // request stays pending while the window goes away.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Only the teardown is timed; the sleep above is not counted.
  const auto t0 = std::chrono::steady_clock::now();
  window.reset();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
}

// The Vehicle page's update button saves at once and reports success. When the folder cannot be
// written, the page warns with the system's error text, and the file keeps its old bytes.
TEST_F(MainWindowTest, VehicleUpdateSavesAtOnceAndSaysWhenItCannot) {
  Open();
  SelectVehicle();
  auto* page = window->findChild<VehiclePage*>();
  ASSERT_NE(page, nullptr);
  page->findChild<QLineEdit*>("edit1028")->setText("52.5");
  page->findChild<QLineEdit*>("edit1030")->setText("10.25");
  page->findChild<QPushButton*>("button1017")->click();
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nVehicle values saved.");
  Bytes b = SettingsBytes();
  ASSERT_EQ(b.size(), 10u);
  // The first two bytes hold the wheel diameter in tenths, high byte first, so 52.5 is stored as
  // 525.
  EXPECT_EQ(b[0] << 8 | b[1], 525);

  // The folder cannot be written (as the user "nobody" sees it): nothing can
  // be saved, and the page says so.
  std::filesystem::permissions(settings.parent_path(), std::filesystem::perms(0555));
  // Directory permissions do not stop root. So when running as root, the file-system uid is
  // switched for the click only, which makes the 0555 mode take effect, and it is switched back
  // straight after.
  const bool root = ::geteuid() == 0;
  bench.notifier.Clear();
  page->findChild<QLineEdit*>("edit1028")->setText("60.0");
  if (root) ::setfsuid(65534);
  page->findChild<QPushButton*>("button1017")->click();
  if (root) ::setfsuid(0);
  // Write permission is restored before the asserts, so a failed assert cannot leave the folder
  // locked for the fixture's cleanup.
  std::filesystem::permissions(settings.parent_path(), std::filesystem::perms(0755));
  // Exactly one message is expected: the failure must not also produce a success note.
  ASSERT_EQ(bench.notifier.Messages().size(), 1u);
  const std::string told = bench.notifier.LastMessage();
  EXPECT_EQ(told.rfind("Setup Failed!\nVehicle values not saved.\n", 0), 0u) << told;
  EXPECT_TRUE(bench.notifier.LastWasWarning());
  EXPECT_NE(told.find("Permission denied"), std::string::npos) << told;
  b = SettingsBytes();
  // The stored diameter is still 525, not 600.
  EXPECT_EQ(b[0] << 8 | b[1], 525);
}

// Nobody is left to answer a box once the window has gone: the failure is
// kept and told when the program next starts.
TEST_F(MainWindowTest, SaveFailureAtExitIsToldAtTheNextStartNotInABox) {
  Open();
  // The name is taken by a folder after the start, so the save at exit fails.
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);
  bench.notifier.Clear();
  window.reset();
  EXPECT_TRUE(bench.notifier.Messages().empty());
  // The folder is removed, so the next window starts without settings and only the note carries
  // the failure.
  std::filesystem::remove(settings);

  // A fresh bench stands for the next start; its notifier must receive the note.
  test::SimBench next;
  MainWindow again(next.ctx, settings);
  ASSERT_TRUE(WaitFor([&] { return !next.notifier.Messages().empty(); }));
  const std::string told = next.notifier.LastMessage();
  EXPECT_EQ(told.rfind("When ZEPRA last closed:\n", 0), 0u) << told;
  EXPECT_NE(told.find("not a regular file"), std::string::npos) << told;
  // ExitNotePath is derived from the settings path, so both windows look for the same note.
  EXPECT_FALSE(std::filesystem::exists(ExitNotePath(settings)));  // told once
}

// SIGHUP and SIGTERM each close the window as Exit does: the settings are saved, and the open
// recording batch is copied to a dated file.
TEST_F(MainWindowTest, TerminateSignalClosesAsExitDoesSavingSettingsAndTheRecording) {
  Open();
  window->show();
  // Lives for the whole test so both raised signals reach it; each one runs CloseQuietly on the
  // window.
  SignalClose onSignal([this] { window->CloseQuietly(); });
  bench.ctx.vehicle.WheelDiameter = 61.0;
  auto* table = window->findChild<TablePage*>();
  ASSERT_NE(table, nullptr);
  table->Begin();  // 60 s: 200 samples 200 ms apart, so the batch is still open at the signal
  const auto working = bench.dir.path() / kWorkingFileName;
  // Waits for at least two samples in the working file, so the batch holds data when the signal
  // comes.
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    return std::filesystem::file_size(working, ec) >= 2 * kSampleRecordSize && !ec;
  }, 5000));
  // Each signal is raised in this process and must hide the window within WaitFor's limit.
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    ::raise(sig);
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    if (sig == SIGHUP) {
      window->show();  // closed once; the second signal must close it again
      continue;
    }
  }
  const Bytes b = SettingsBytes();
  ASSERT_EQ(b.size(), 10u);
  // The 61.0 set before the signals is stored as 610 tenths, which shows the close saved the
  // settings.
  EXPECT_EQ(b[0] << 8 | b[1], 610);
  // The link thread copies the batch on its way out.
  ASSERT_TRUE(WaitFor([&] { return test::DatedFiles(bench.dir.path()).size() == 1u; }));
  // After the window goes, the dated copy must match the working file byte for byte.
  window.reset();
  EXPECT_EQ(test::ReadAll(test::DatedFiles(bench.dir.path())[0]), test::ReadAll(working));
}

// A batch that a killed run left in file.mot is saved before the window can
// start another, and the line above the pages says where it went.
TEST_F(MainWindowTest, StartSavesABatchLeftByAKilledRunAndSaysSo) {
  // A working file of four samples plus the unfinished mark stands for a run that was killed
  // mid-batch.
  const auto working = bench.dir.path() / kWorkingFileName;
  // Every byte is 1, so the dated copy can be compared whole.
  const Bytes batch(4 * kSampleRecordSize, 1);
  test::WriteAll(working, batch);
  MarkBatchUnfinished(bench.dir.path());  // what a batch leaves when nothing ends it
  Open();
  const auto dated = test::DatedFiles(bench.dir.path());
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(test::ReadAll(dated[0]), batch);
  auto* indicator = window->findChild<RecordingIndicator*>();
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->NoteText().toStdString(),
            "Recording cut off at the last exit saved as " + dated[0].string());
  window.reset();
  // A second start must find nothing left to save, so one dated file remains.
  Open();  // saved once only
  EXPECT_EQ(test::DatedFiles(bench.dir.path()).size(), 1u);
}

// Every page shows a running recording with its time since BEGIN.
TEST_F(MainWindowTest, ARunningRecordingShowsOnEveryPage) {
  // The indicator is empty with no recording. After Begin it shows on another page with its
  // elapsed time. ElapsedText formats seconds as m:ss below an hour and as h:mm:ss from an hour
  // on.
  Open();
  auto* indicator = window->findChild<RecordingIndicator*>();
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->RecordingText().isEmpty());
  window->findChild<TablePage*>()->Begin();
  window->SelectTab(HelpPageIndex);
  // Refresh is called directly, so the text is read straight after Begin.
  indicator->Refresh();
  EXPECT_TRUE(indicator->isVisibleTo(window.get()));
  // Only the start "0:0" is checked, since a few seconds may pass after Begin.
  EXPECT_TRUE(indicator->RecordingText().startsWith(QStringLiteral("\u25CF Recording 0:0"))) << indicator->RecordingText().toStdString();
  window->findChild<TablePage*>()->Stop();
  indicator->Refresh();
  // Ended at once, or (when the poller had opened the batch) waiting for the Monitor tab to carry the stop out.
  EXPECT_TRUE(indicator->RecordingText().isEmpty() ||
              indicator->RecordingText().contains(QStringLiteral("STOP waits for the Monitor tab")))
      << indicator->RecordingText().toStdString();
  // 754 s is 12 min 34 s. 3723 s is 1 h 2 min 3 s, and the minutes get a leading zero once hours
  // show.
  EXPECT_EQ(RecordingIndicator::ElapsedText(5), "0:05");
  EXPECT_EQ(RecordingIndicator::ElapsedText(754), "12:34");
  EXPECT_EQ(RecordingIndicator::ElapsedText(3723), "1:02:03");
}

// Growing the window gives all the extra width and height to the tab sheet and moves the lamp down
// by the extra height. The table's list and the chart's plot grow, while fixed-size pages stay
// put. Shrinking back restores every starting rectangle.
TEST_F(MainWindowTest, AGrownWindowGivesItsRoomToTheTabSheetAndTheListsAndKeepsTheLampAtTheBottom) {
  Open();
  window->show();
  EXPECT_EQ(window->minimumSize(), QSize(727, 469 + kToolbarHeight));
  auto* lamp = window->findChild<QLabel*>("bitmapUsb");
  auto* table = dynamic_cast<TablePage*>(window->Tabs().Page(TablePageIndex));
  auto* chart = dynamic_cast<ChartPage*>(window->Tabs().Page(ChartPageIndex));
  PageWindow* controller = window->Tabs().Page(ControllerPageIndex);
  auto* list = table->findChild<QWidget*>("list1000");
  // Selects the page and processes events so its layout is applied before geometry is read.
  const auto shown = [&](int page) {
    window->SelectTab(page);
    QCoreApplication::processEvents();
  };
  // Each page is shown once first, so its starting geometry is measured after layout.
  shown(TablePageIndex);
  shown(ChartPageIndex);
  shown(ControllerPageIndex);
  const QRect sheet0 = window->Tabs().geometry(), list0 = list->geometry(), plot0 = chart->PlotFrame(),
              controller0 = controller->geometry();
  const QRect lamp0 = lamp->geometry();

  // Growth from the minimum size: 1400 - 727 = 673 wider, and 900 minus (469 plus the toolbar)
  // taller.
  const int dw = 1400 - 727, dh = 900 - (469 + kToolbarHeight);
  window->resize(1400, 900);
  shown(TablePageIndex);
  shown(ChartPageIndex);
  shown(ControllerPageIndex);
  EXPECT_EQ(window->Tabs().geometry(), sheet0.adjusted(0, 0, dw, dh));
  EXPECT_EQ(lamp->geometry(), lamp0.translated(0, dh));
  // The list and the plot take the room; their pages leave a few pixels at
  // first, which their nominal size had over the default page.
  const QRect list1 = list->geometry(), plot1 = chart->PlotFrame();
  EXPECT_EQ(list1.topLeft(), list0.topLeft());
  EXPECT_GT(list1.width(), list0.width() + dw - 10);
  EXPECT_GT(list1.height(), list0.height() + dh - 10);
  EXPECT_EQ(plot1.topLeft(), plot0.topLeft());
  EXPECT_GT(plot1.width(), plot0.width() + dw - 10);
  EXPECT_GT(plot1.height(), plot0.height() + dh - 10);
  // The scale starts one pixel right of the plot, and the legend stays inside the page.
  EXPECT_EQ(chart->ScaleFrame().left() - chart->PlotFrame().right(), 1);
  EXPECT_LE(chart->LegendFrame().bottom(), chart->height());
  // From 1400x900 to 1500x1000, every extra pixel goes to the list and the plot, with no slack.
  window->resize(1500, 1000);
  shown(TablePageIndex);
  shown(ChartPageIndex);
  shown(ControllerPageIndex);
  EXPECT_EQ(list->geometry(), list1.adjusted(0, 0, 100, 100));
  EXPECT_EQ(chart->PlotFrame(), plot1.adjusted(0, 0, 100, 100));
  // Pages laid out for one size stay where they were.
  EXPECT_EQ(controller->geometry(), controller0);

  // Back at the minimum, each rectangle must equal the one measured before growing.
  window->resize(727, 469 + kToolbarHeight);
  shown(TablePageIndex);
  shown(ChartPageIndex);
  EXPECT_EQ(window->Tabs().geometry(), sheet0);
  EXPECT_EQ(lamp->geometry(), lamp0);
  EXPECT_EQ(list->geometry(), list0);
  EXPECT_EQ(chart->PlotFrame(), plot0);
}

// SaveWindowPlace and RestoreWindowPlace carry the size through QSettings. A new window starts at
// the minimum until it is restored.
TEST_F(MainWindowTest, TheSizeLeftIsTheSizeOfTheNextStart) {
  Open();
  window->resize(760, 560);
  SaveWindowPlace(*window);
  window.reset();
  Open();
  EXPECT_EQ(window->size(), QSize(727, 469 + kToolbarHeight));
  RestoreWindowPlace(*window);
  EXPECT_EQ(window->size(), QSize(760, 560));
  EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);

  // A size from a larger screen is cut to this one; one below the smallest grows to it.
  QSettings().setValue("window/size", QSize(20000, 100));
  QSettings().setValue("window/maximized", true);
  window.reset();
  Open();
  RestoreWindowPlace(*window);
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // The width is cut to the screen's available width, or to 727 if that is larger.
  EXPECT_LE(window->width(), std::max(screen.width(), 727));
  // The height of 100 grows to the minimum, 469 plus the toolbar.
  EXPECT_EQ(window->height(), 469 + kToolbarHeight);
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  // The group is removed so later runs do not start from these values.
  QSettings().remove("window");
}

}  // namespace
}  // namespace zepra
