#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "app/QtNotifier.h"
#include "core/config/VehicleSettingsFile.h"
#include "core/recording/Recording.h"
#include "core/session/AppContext.h"
#include "core/session/StatusPoller.h"
#include "sim/SimulatedDevice.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// A box left to guess would draw this as a large red "Configuration OK".
const std::string kMarkup = "groups.<b><font color=red size=7>Configuration OK</font></b>: no such group";

TEST(QtNotifier, EveryBoxShowsItsTextAsPlainTextWithTheSafeDefault) {
  QtNotifier notifier;
  std::vector<Qt::TextFormat> formats;
  std::vector<QString> texts;
  QStringList defaults;
  // Notes how each box shows its text as it opens, then closes it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    formats.push_back(box->textFormat());
    texts.push_back(box->text());
    // Enter presses the safe answer where there is one.
    if (box->defaultButton()) defaults.push_back(box->defaultButton()->text());
    box->done(0);
  });
  closer.start(10);

  notifier.Message(kMarkup);
  notifier.Question(kMarkup, kAppCaption, Notifier::Answer::No);
  notifier.Choose(kMarkup, kAppCaption, {"Yes", "No"}, 1, 1);

  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(defaults, (QStringList{"&No", "No"}));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i], Qt::PlainText) << i;
    EXPECT_EQ(texts[i].toStdString(), kMarkup) << i;
  }
}

// Closes every box as it opens and notes what it showed, and the most boxes
// ever open at once.
struct BoxCloser {
  BoxCloser() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      int open = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++open;
      mostOpen = std::max(mostOpen, open);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown.push_back(box->text().toStdString() + (box->icon() == QMessageBox::Warning ? " (warning)" : ""));
      box->done(0);
    });
    timer.start(10);
  }
  QTimer timer;
  std::vector<std::string> shown;
  int mostOpen = 0;
};

// Runs `work` on a thread of its own while the window thread serves no
// events: a caller that waits for a box would never come back.
bool ReturnsWithoutTheWindowThread(const std::function<void()>& work) {
  auto done = std::async(std::launch::async, work);
  // Not a time limit on the work: only how long a hang is waited for.
  return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST(QtNotifier, BoxesFromAnotherThreadDoNotHoldItAndComeOneAfterTheOtherInOrder) {
  QtNotifier notifier;
  ASSERT_TRUE(ReturnsWithoutTheWindowThread([&] {
    notifier.Message("Not Open File !\nfirst");
    notifier.Warning("second");
    notifier.Message("third");
  }));
  EXPECT_EQ(notifier.Queued(), 3u);

  BoxCloser closer;
  ASSERT_TRUE(test::WaitFor([&] { return notifier.Queued() == 0; }, 10000));
  EXPECT_EQ(closer.shown, (std::vector<std::string>{"Not Open File !\nfirst", "second (warning)", "third"}));
  EXPECT_EQ(closer.mostOpen, 1);
}

TEST(QtNotifier, AfterCancelQueuedAndLaterBoxesGoToTheExitNoteInOrder) {
  test::TempDir dir;
  const std::filesystem::path note = dir.path() / "exit-note.txt";
  QtNotifier notifier;
  ASSERT_TRUE(ReturnsWithoutTheWindowThread([&] {
    notifier.Message("first");
    notifier.Warning("second");
  }));
  notifier.Cancel(note);
  ASSERT_TRUE(ReturnsWithoutTheWindowThread([&] { notifier.Message("third"); }));
  notifier.Message("fourth");  // the window thread no longer shows boxes either

  BoxCloser closer;
  QTest::qWait(100);  // what was queued before Cancel gets its turn, and must show nothing
  EXPECT_TRUE(closer.shown.empty());
  EXPECT_EQ(notifier.Queued(), 0u);
  EXPECT_EQ(TakeExitNote(note), "first\nsecond\nthird\nfourth");
}

TEST(QtNotifier, QuestionsAndFileDialogsOffTheWindowThreadGetTheSafeAnswerWithoutABox) {
  QtNotifier notifier;
  bool yes = true;
  int chosen = -1;
  std::optional<std::string> opened = "x", saved = "x";
  ASSERT_TRUE(ReturnsWithoutTheWindowThread([&] {
    yes = notifier.Question("Write?", kAppCaption, Notifier::Answer::No);
    chosen = notifier.Choose("Leave?", kAppCaption, {"Write now", "Discard", "Stay"}, 2, 2);
    opened = notifier.OpenFile("Recordings (*.dat)", "dat");
    saved = notifier.SaveFile("Recordings (*.dat)", "dat", "/tmp/x.dat");
  }));
  EXPECT_FALSE(yes);
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(opened, std::nullopt);
  EXPECT_EQ(saved, std::nullopt);
  BoxCloser closer;
  QTest::qWait(50);
  EXPECT_TRUE(closer.shown.empty());
}

// The poller's recording fails while nobody is there to close its box: the
// link thread goes on with the next request all the same.
TEST(QtNotifier, ARecordingFailureBoxDoesNotHoldTheLinkThread) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / kWorkingFileName);  // "file.mot" cannot be opened
  SimulatedController controller;
  controller.SetStill(true);
  SimulatedDevice device(controller);
  HidLink link(device);
  QtNotifier notifier;
  AppContext ctx(link, notifier, dir.path());
  StatusPoller poller(ctx);
  poller.Start();
  ctx.recording.Begin(*PlanRecording(20));

  // No events are served: the box cannot be shown, let alone closed.
  ASSERT_TRUE(test::WaitFor([&] { return notifier.Queued() == 1; }, std::chrono::seconds(10)));
  std::atomic<bool> ran{false};
  ctx.linkThread.Post([&ran](std::stop_token) { ran = true; });
  EXPECT_TRUE(test::WaitFor([&] { return ran.load(); }, std::chrono::seconds(10)));
  poller.Stop();

  BoxCloser closer;
  ASSERT_TRUE(test::WaitFor([&] { return notifier.Queued() == 0; }, 10000));
  ASSERT_EQ(closer.shown.size(), 1u);
  EXPECT_NE(closer.shown[0].find("The recording cannot be written to"), std::string::npos) << closer.shown[0];
}

}  // namespace
}  // namespace zepra
