// Closing the window while a request waits on the controller: the link thread
// gives up after the device call it is in, and nothing is left waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/config/ConfigFile.h"
#include "core/recording/Recording.h"
#include "core/session/ControllerSession.h"
#include "pages/BackupPage.h"
#include "pages/PageRequests.h"
#include "pages/ParamPage.h"
#include "pages/TestPage.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

struct WindowRig : ::testing::Test {
  void Open() {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    window->show();
  }
  PageWindow& Page(int index) { return *window->Tabs().Page(index); }
  QPushButton* Button(int page, int id) {
    return Page(page).findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
  }
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = bench.device.Faults();
    change(f);
    bench.device.SetFaults(f);
  }
  // Notes what the device was sent so far, for Asked.
  void Mark() { mark = bench.device.WriteCount(); }
  // Until the link thread has written a request of `cmd` since Mark(): the exchange is under way.
  bool Asked(Cmd cmd) {
    return WaitFor(
        [&] {
          const std::vector<std::uint8_t> last = bench.device.LastWritten();
          return bench.device.WriteCount() > mark && last.size() > kFrameOffset + CID1 &&
                 last[kFrameOffset + CID1] == CommandInfo(cmd).cid1;
        },
        10000);
  }
  // A configuration file of the controller as it is now; then the Battery
  // group is changed so that the file and the controller differ.
  std::string DifferingFile() {
    const std::string file = (bench.dir.path() / "van12.json").string();
    const ReadAllResult read = bench.ctx.session.ReadAll();
    EXPECT_TRUE(read.infos) << read.error;
    EXPECT_EQ(SaveConfiguration(file, ConfigurationOf(*read.infos, "2026-12-13T08:00:00", "zepra")), "");
    Bytes battery = bench.controller.Group(Cmd::BatteryRead);
    battery[3] = 0xD5;
    bench.controller.SetGroup(Cmd::BatteryRead, battery);
    return file;
  }

  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
  int mark = 0;
};

// Each way a request can be pending when the window closes. `start` brings it
// about and returns once its exchange is under way.
struct PendingKind {
  const char* name;
  std::function<void(WindowRig&)> start;
};

const PendingKind kPending[] = {
    {"page read",
     [](WindowRig& t) {
       t.bench.controller.SetIgnored(Cmd::ControllerRead);
       t.Mark();
       t.window->SelectTab(ControllerPageIndex);
       ASSERT_TRUE(t.Asked(Cmd::ControllerRead));
     }},
    {"page write",
     [](WindowRig& t) {
       t.window->SelectTab(ControllerPageIndex);
       ASSERT_TRUE(WaitFor([&] { return t.Button(ControllerPageIndex, 1017)->isEnabled(); }));
       t.bench.controller.SetIgnored(Cmd::ControllerWrite);
       t.Mark();
       t.Button(ControllerPageIndex, 1017)->click();
       ASSERT_TRUE(t.Asked(Cmd::ControllerWrite));
     }},
    {"page restore",
     [](WindowRig& t) {
       t.window->SelectTab(ControllerPageIndex);
       ASSERT_TRUE(WaitFor([&] { return t.Button(ControllerPageIndex, 1026)->isEnabled(); }));
       t.bench.controller.SetIgnored(Cmd::ControllerRestore);
       t.Mark();
       t.Button(ControllerPageIndex, 1026)->click();
       ASSERT_TRUE(t.Asked(Cmd::ControllerRestore));
     }},
    {"Backup save",
     [](WindowRig& t) {
       t.bench.notifier.SetSaveFileAnswer((t.bench.dir.path() / "saved.json").string());
       t.window->SelectTab(BackupPageIndex);
       t.bench.controller.SetIgnored(Cmd::BatteryRead);
       t.Mark();
       t.Button(BackupPageIndex, 1101)->click();
       ASSERT_TRUE(t.Asked(Cmd::BatteryRead));
     }},
    {"Backup save, writes stalled",
     [](WindowRig& t) {
       t.bench.notifier.SetSaveFileAnswer((t.bench.dir.path() / "saved.json").string());
       t.window->SelectTab(BackupPageIndex);
       t.Faults([](SimFaults& f) { f.writeStallMs = 200; });
       t.Mark();
       t.Button(BackupPageIndex, 1101)->click();
       ASSERT_TRUE(t.Asked(Cmd::ControllerRead));
     }},
    {"Backup compare",
     [](WindowRig& t) {
       const std::string file = t.DifferingFile();
       t.window->SelectTab(BackupPageIndex);
       t.bench.controller.SetIgnored(Cmd::StartRead);
       t.Mark();
       ASSERT_TRUE(dynamic_cast<BackupPage&>(t.Page(BackupPageIndex)).CompareWith(file));
       ASSERT_TRUE(t.Asked(Cmd::StartRead));
     }},
    {"Backup write",
     [](WindowRig& t) {
       const std::string file = t.DifferingFile();
       t.window->SelectTab(BackupPageIndex);
       auto& backup = dynamic_cast<BackupPage&>(t.Page(BackupPageIndex));
       ASSERT_TRUE(backup.CompareWith(file));
       ASSERT_TRUE(WaitFor([&] { return t.Button(BackupPageIndex, 1103)->isEnabled(); }));
       t.bench.controller.SetIgnored(Cmd::BatteryWrite);
       t.Mark();
       t.Button(BackupPageIndex, 1103)->click();  // compares again, asks, then writes
       ASSERT_TRUE(t.Asked(Cmd::BatteryWrite));
     }},
    {"Test page Set",
     [](WindowRig& t) {
       t.window->SelectTab(TestPageIndex);
       ASSERT_TRUE(WaitFor([&] { return t.Button(TestPageIndex, 1067)->isEnabled(); }));
       t.bench.controller.SetIgnored(Cmd::TestWrite);
       t.Mark();
       t.Button(TestPageIndex, 1067)->click();
       ASSERT_TRUE(t.Asked(Cmd::TestWrite));
     }},
    {"recording batch",
     [](WindowRig& t) {
       t.bench.ctx.recording.Begin(*PlanRecording(20));
       ASSERT_TRUE(WaitFor(
           [&] { return t.bench.ctx.recording.State().remaining < t.bench.ctx.recording.State().count; }));
       // The controller falls silent mid-batch.
       t.Faults([](SimFaults& f) { f.silent = true; });
     }},
};

struct CloseWithPending : WindowRig, ::testing::WithParamInterface<std::size_t> {};

TEST_P(CloseWithPending, TheLinkThreadEndsAfterTheDeviceCallItIsIn) {
  const PendingKind& kind = kPending[GetParam()];
  Open();
  kind.start(*this);
  if (HasFatalFailure()) return;

  window->close();
  EXPECT_FALSE(window->isVisible());
  const int writtenAtClose = bench.device.WriteCount();
  window.reset();  // joins the link thread
  EXPECT_FALSE(bench.ctx.linkThread.Running());
  EXPECT_FALSE(bench.ctx.linkThread.Busy());
  // The attempts, groups and read-backs that were still to come are not made.
  EXPECT_LE(bench.device.WriteCount() - writtenAtClose, 1);
  if (std::string(kind.name) == "recording batch") {
    EXPECT_FALSE(bench.ctx.recording.State().fileHeld);
    EXPECT_EQ(test::DatedFiles(bench.dir.path()).size(), 1u);  // the batch was copied on the way out
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CloseWithPending, ::testing::Range(std::size_t(0), std::size(kPending)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name;
                           for (const char* c = kPending[info.param].name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A page destroyed while its request runs, or after the result was posted
// but before it was delivered, is never called.
TEST(PageRequestsMailbox, APageGoneBeforeItsResultArrivesIsNeverCalled) {
  for (const bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "result already posted" : "request running");
    LinkThread thread;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> working{false};
    bool called = false;
    {
      QWidget page;
      PageRequests requests(page, thread);
      ASSERT_TRUE(requests.Ask<int>(
          [&working, released](std::stop_token) {
            working = true;
            released.wait();
            return 1;
          },
          [&called](int) { called = true; }));
      ASSERT_TRUE(test::WaitFor([&] { return working.load(); }, std::chrono::seconds(10)));
      if (posted) {
        release.set_value();
        // Without serving events: the result waits in the queue.
        ASSERT_TRUE(test::WaitFor([&] { return !thread.Busy(); }, std::chrono::seconds(10)));
      }
    }
    if (!posted) release.set_value();
    ASSERT_TRUE(test::WaitFor([&] { return !thread.Busy(); }, std::chrono::seconds(10)));
    QTest::qWait(20);
    EXPECT_FALSE(called);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy pointer went with the page
    thread.Stop();
  }
}

// What the technician types while the page's read is on its way stays.
using TypingWhileReading = WindowRig;

TEST_F(TypingWhileReading, TextTypedWhileThePageReadsIsKept) {
  Open();
  window->SelectTab(ControllerPageIndex);
  PageWindow& page = Page(ControllerPageIndex);
  ASSERT_TRUE(WaitFor([&] { return !page.Busy(); }));
  // The next answer comes only on the read's second attempt.
  Faults([](SimFaults& f) { f.latencyMs = 150; });
  window->OnCommand(ID_SETUP_CONTROL);
  ASSERT_TRUE(page.Busy());
  auto* edit = page.findChild<QLineEdit*>("edit1002");
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isEnabled());
  edit->selectAll();
  QTest::keyClicks(edit, "210");
  ASSERT_EQ(edit->text(), "210");
  ASSERT_TRUE(WaitFor([&] { return !page.Busy(); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->text(), "210");
  // The other fields show the read, and the typed one counts as unsent.
  EXPECT_EQ(page.findChild<QLineEdit*>("edit1004")->text(), "64");
  EXPECT_EQ(static_cast<ParamPage&>(page).UnsentCount(), 1);
}

}  // namespace
}  // namespace zepra
