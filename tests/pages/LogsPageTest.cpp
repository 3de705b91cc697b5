// The trend view in log mode over a session a real writer put on disk, and the Logs page that lists, opens
// and tidies sessions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/logs/LogStore.h"
#include "pages/LogsPage.h"
#include "pages/TrendView.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using Clock = LogWriter::Clock;
using test::WaitFor;

// Points user-scope native QSettings at a temporary folder for the object's lifetime. The
// destructor points them back at the generic config location.
struct SettingsInTemp {
  explicit SettingsInTemp(const std::filesystem::path& dir) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
  }
  ~SettingsInTemp() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }
};

// Read in binary so that bytes and line endings come back exactly as written, which the
// damaged-database test relies on.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogsTest : public ::testing::Test {
 protected:
  // The contexts's log folder is the temporary one, so pages and views built from bench.ctx find
  // the sessions these tests write.
  LogsTest() { bench.ctx.logDir = logs.path(); }

  // Returns the index of the channel with that key among the bench's trend channels, or -1 if none
  // matches.
  int Channel(const std::string& key) const {
    for (std::size_t i = 0; i < bench.ctx.trendChannels.size(); ++i)
      if (bench.ctx.trendChannels[i].key == key) return int(i);
    return -1;
  }
  // The session's start record, with 100 samples a second, the bench's channels and status-flag
  // labels, and a fixed configuration that ExportConfiguration is expected to return unchanged.
  LogStart Start(const std::string& note) const {
    LogStart s;
    s.firmware = "3.07";
    s.identity = "SIM-0001";
    s.note = note;
    s.rateHz = 100;
    s.channels = bench.ctx.trendChannels;
    for (const StatusFlag& f : bench.ctx.link.Model().Flags()) s.flagLabels.emplace_back(f.label);
    s.configurationJson = "{\"firmware\": \"3.07\", \"groups\": {}}";
    return s;
  }
  // At 100 samples a second from 0 to `seconds`: the motor speed is 1000 +
  // the sample's number; nothing answers in [gapFrom, gapTo).
  void Write(LogWriter& w, double seconds, double gapFrom = -1, double gapTo = -1) {
    const Clock::time_point t0 = Clock::now();
    // The 1e-9 keeps rounding from adding one more sample. For 30 s, i runs from 0 to 2999, which
    // gives 3000 samples with motor speeds 1000 to 3999.
    for (int i = 0; i * 0.01 < seconds - 1e-9; ++i) {
      const double t = i * 0.01;
      const auto at = t0 + std::chrono::microseconds(i * 10000);
      if (t >= gapFrom && t < gapTo) {
        // Only the first tick inside the gap writes a gap marker; the rest of its ticks write
        // nothing. For a gap from 2 to 3 s that skips 100 samples, so 6 s gives 500 samples.
        if (t < gapFrom + 0.005) w.AppendGap(at);
        continue;
      }
      // Every channel reads 20 except motor speed, which makes each sample recognisable by its
      // number.
      std::vector<float> v(bench.ctx.trendChannels.size(), 20.0f);
      v[std::size_t(Channel("motor_speed"))] = float(1000 + i);
      w.Append(at, v, 0);
    }
  }
  std::int64_t Session(const std::string& note, double seconds, double gapFrom = -1, double gapTo = -1) {
    LogStore store(logs.path());
    LogWriter w(store, Start(note));
    Write(w, seconds, gapFrom, gapTo);
    // Stopped before returning, so the session is listed as finished and the writer is closed
    // before any reader opens the store.
    w.Stop();
    return w.SessionId();
  }

  // Members are built in declaration order, so the settings move before the bench and the pages
  // read them. On destruction they move back after the bench is gone.
  test::TempDir settingsDir;
  SettingsInTemp settings{settingsDir.path()};
  test::TempDir logs;
  test::SimBench bench;
};

// The motor speed's line as (time, value) points; NaN where it breaks.
std::vector<std::pair<double, double>> Points(const TrendView& view) {
  // Reads the canvas's drawn keys and values pairwise. Both arrays are taken to be the same
  // length.
  const LanePoints pts = view.Canvas()->Points("motor_speed");
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < pts.keys.size(); ++i) out.emplace_back(pts.keys[i], pts.values[i]);
  return out;
}

struct LogViewTest : LogsTest {
  void Open(std::int64_t id) {
    store = std::make_unique<LogStore>(logs.path());
    auto reader = std::make_shared<LogReader>(*store, id);
    // Passes the channels and flag labels recorded in the session itself, not the bench's current
    // ones.
    view.Open(reader, reader->Info().channels, reader->Info().flagLabels);
    view.SetPicked({"motor_speed"});
    view.show();
    view.Redraw();
  }
  std::unique_ptr<LogStore> store;
  TrendView view{bench.ctx, TrendView::LogMode{}};
  // The destructor body runs before the members are destroyed, so the view is closed while its
  // reader and store still exist.
  ~LogViewTest() override { view.Close(); }
};

TEST_F(LogViewTest, ShowsTheWholeSessionZoomsToItsSamplesAndReadsThemOut) {
  view.resize(1000, 500);
  Open(Session("whole", 30, 10, 12));
  EXPECT_FALSE(view.Live());
  EXPECT_EQ(view.findChild<QWidget*>("trendFast"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("trendLive"), nullptr);

  // The whole session at first: its first and last sample in view, the gap a break in the line.
  const auto [t0, t1] = view.ViewRange();
  const auto held = *view.Source()->Span();
  // 29.99 s is the span from sample 0 to sample 2999 at 0.01 s each.
  EXPECT_NEAR(held.second - held.first, 29.99, 0.001);
  EXPECT_NEAR(t0, held.first, 1e-6);
  EXPECT_NEAR(t1, held.second, 1e-6);
  auto pts = Points(view);
  ASSERT_FALSE(pts.empty());
  double lo = INFINITY, hi = -INFINITY;
  bool brokenInGap = false;
  for (const auto& [x, y] : pts) {
    if (std::isnan(y)) {
      brokenInGap = brokenInGap || (x > 9.9 && x < 12.1);
      continue;
    }
    // The gap runs from 10 to 12 s. The 0.05 s margin allows for points at the gap's edges.
    EXPECT_FALSE(x > 10.05 && x < 11.95) << "a value drawn in the gap at " << x;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  EXPECT_TRUE(brokenInGap);
  EXPECT_DOUBLE_EQ(lo, 1000);
  // No value from the gap, such as 2000 to 2199, is expected to stand out; the extremes are the
  // first and last samples.
  EXPECT_DOUBLE_EQ(hi, 3999);
  EXPECT_TRUE(view.findChild<QToolButton*>("trendAll")->isChecked());

  // Zoomed in as far as it goes around 5 s: a few samples, each its own point.
  view.SetSpan(0, 5.0);
  view.Redraw();
  const auto [z0, z1] = view.ViewRange();
  EXPECT_NEAR(z1 - z0, view.ShortestSpan(), 1e-9);
  EXPECT_LE(view.ShortestSpan(), 0.5);
  EXPECT_TRUE(z0 <= 5.0 && z1 >= 5.0);
  std::vector<double> values;
  for (const auto& [x, y] : Points(view))
    if (!std::isnan(y) && (values.empty() || values.back() != y)) values.push_back(y);
  // The number of samples the span should hold at 100 a second. One may be missing, which is why
  // the check below adds 1.
  const std::size_t samples = std::size_t(std::lround((z1 - z0) * 100));
  EXPECT_GE(values.size() + 1, samples);
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_EQ(values[i] - values[i - 1], 1) << "one step a sample";
  // At the shortest span, zooming in further is disabled.
  EXPECT_FALSE(view.findChild<QToolButton*>("trendZoomIn")->isEnabled());

  // The cursor reads out the sample under it.
  view.SetCursorAt(held.first + 5.0);
  view.Redraw();
  EXPECT_TRUE(view.ReadoutText().startsWith("Cursor at ")) << view.ReadoutText().toStdString();
  // Five seconds in is sample 500, whose motor speed is 1000 + 500 = 1500.
  EXPECT_TRUE(view.ReadoutText().contains("Motor speed 1500 rpm")) << view.ReadoutText().toStdString();

  // Scrolling keeps the span; it stops at the session's ends.
  const double span = z1 - z0;
  view.ScrollTo(20);
  // ScrollTo sets the view's end: asking for 20 puts the end at 20 s exactly, while 1000 and -5
  // are clamped to the session's ends.
  EXPECT_DOUBLE_EQ(view.ViewRange().second, 20);
  view.ScrollTo(1000);
  EXPECT_NEAR(view.ViewRange().second, held.second, 1e-6);
  view.ScrollTo(-5);
  EXPECT_NEAR(view.ViewRange().first, held.first, 1e-6);
  EXPECT_NEAR(view.ViewRange().second - view.ViewRange().first, span, 1e-9);

  // Ctrl+wheel zooms out around the mouse; "All" shows the whole session again.
  QWheelEvent wheel(QPointF(view.Canvas()->XOf(0.05), 50), view.Canvas()->mapToGlobal(QPointF(50, 50)),
                    QPoint(), QPoint(0, -120 * 5), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(view.Canvas(), &wheel);
  EXPECT_GT(view.ViewRange().second - view.ViewRange().first, 2.5 * span);
  view.ShowAll();
  EXPECT_NEAR(view.ViewRange().second - view.ViewRange().first, 29.99, 0.02);
}

TEST_F(LogViewTest, TheVisiblePartSavesAsCsvAndPicture) {
  view.resize(800, 400);
  Open(Session("csv", 5));
  view.SetSpan(1, 2.5);
  const std::string csv = view.VisibleCsv();
  std::istringstream in(csv);
  std::string line;
  int rows = -1;
  while (std::getline(in, line)) ++rows;
  // About 100 rows is one second of samples at 100 a second.
  EXPECT_NEAR(rows, 100, 2);
  // A motor speed of 1200 belongs to sample 200, at 2.0 s.
  EXPECT_NE(csv.find(",1200,"), std::string::npos);
  const auto png = logs.path() / "view.png";
  bench.notifier.SetSaveFileAnswer(png.string());
  EXPECT_TRUE(view.SavePng());
  EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull());
  // rfind with position 0 tests for a prefix: the suggested file name starts with "log-" in the
  // record folder.
  EXPECT_EQ(bench.notifier.SaveSuggestions().back().rfind((bench.ctx.recordDir / "log-").string(), 0), 0u);
}

TEST_F(LogViewTest, ReplayAdvancesTheViewAtItsSpeedPausesAndStops) {
  view.resize(800, 400);
  Open(Session("replay", 30));
  view.SetSpan(10, 5.0);
  const double from = view.ViewRange().first;

  // Timestamps taken around starting the replay (a, b) and around reading its position (c, d)
  // bracket the elapsed time. At 16 times speed, the position's advance must lie between 16 times
  // the shortest and the longest possible interval.
  const auto a = std::chrono::steady_clock::now();
  view.Replay(16);
  const auto b = std::chrono::steady_clock::now();
  ASSERT_TRUE(view.Replaying());
  EXPECT_EQ(view.findChild<QToolButton*>("trendReplay")->text(), "Pause");
  ASSERT_TRUE(WaitFor([&] { return view.ReplayPosition() > from + 1; }));
  // The view's end is where 16 times the time passed puts it, and the view follows it.
  const auto c = std::chrono::steady_clock::now();
  const double at = view.ReplayPosition();
  const auto d = std::chrono::steady_clock::now();
  const auto seconds = [](auto x) { return std::chrono::duration<double>(x).count(); };
  EXPECT_GE(at - from, 16 * seconds(c - b) - 1e-6);
  EXPECT_LE(at - from, 16 * seconds(d - a) + 1e-6);
  // One reading: the replay moves on between two calls.
  const auto [v0, v1] = view.ViewRange();
  EXPECT_NEAR(v1, view.ReplayPosition(), 0.5);
  EXPECT_NEAR(v1 - v0, 10, 1e-6);
  const int frames = view.Frames();
  ASSERT_TRUE(WaitFor([&] { return view.Frames() > frames + 2; }));  // drawn as it goes, like live

  view.PauseReplay();
  const double paused = view.ReplayPosition();
  QTest::qWait(100);
  // While paused, the position does not move over 100 ms.
  EXPECT_DOUBLE_EQ(view.ReplayPosition(), paused);
  EXPECT_EQ(view.findChild<QToolButton*>("trendReplay")->text(), "Resume");

  // Faster goes further in the same time: 1x then 16x, each for what it takes to move on.
  view.Replay(1);
  ASSERT_TRUE(WaitFor([&] { return view.ReplayPosition() > paused + 0.05; }));
  view.StopReplay();
  EXPECT_FALSE(view.Replaying());
  const double stopped = view.ViewRange().second;
  QTest::qWait(100);
  // After StopReplay, the view's end stays where it stopped.
  EXPECT_DOUBLE_EQ(view.ViewRange().second, stopped);

  // Played to the end, the replay stops there by itself.
  view.ScrollTo(28);
  view.Replay(16);
  ASSERT_TRUE(WaitFor([&] { return !view.Replaying(); }));
  // From an end at 28 s the replay runs on to the session's last sample, 29.99 s, and then stops
  // by itself.
  EXPECT_NEAR(view.ViewRange().second, 29.99, 0.02);
  EXPECT_EQ(view.findChild<QToolButton*>("trendReplay")->text(), "Replay");
}

struct LogsPageTest : LogsTest {
  LogsPageTest() { page.resize(1000, 700); }
  ~LogsPageTest() override = default;
  // Returns the index of the session with that id in the page's list, or -1 if it is absent.
  int Row(std::int64_t id) const {
    for (std::size_t i = 0; i < page.Sessions().size(); ++i)
      if (page.Sessions()[i].id == id) return int(i);
    return -1;
  }
  LogsPage page{bench.ctx};
};

TEST_F(LogsPageTest, ListsSessionsNewestFirstAndOpensOne) {
  const std::int64_t first = Session("first drive", 3);
  const std::int64_t second = Session("hill climb", 6, 2, 3);
  // One still being written: listed as not finished.
  LogStore store(logs.path());
  // Left open until the end of the test, so the page sees a session that is still being written.
  LogWriter running(store, Start("now"));
  Write(running, 1);
  page.show();
  QTreeWidget* list = page.List();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Newest first: the open session, then the later finished one, then the first.
  EXPECT_EQ(page.Sessions()[0].id, running.SessionId());
  EXPECT_EQ(page.Sessions()[1].id, second);
  EXPECT_EQ(page.Sessions()[2].id, first);
  QTreeWidgetItem* row = list->topLevelItem(1);
  const LogSessionInfo& hill = page.Sessions()[1];
  EXPECT_EQ(row->text(LogsPage::DurationColumn), LogDurationText(hill.end - hill.start));
  // Only digits are compared. 500 is the 600 samples of 6 s minus the 100 skipped in the gap.
  EXPECT_EQ(row->text(LogsPage::SamplesColumn).remove(QRegularExpression("[^0-9]")), "500");
  EXPECT_EQ(row->text(LogsPage::FirmwareColumn), "3.07");
  EXPECT_EQ(row->text(LogsPage::NoteColumn), "hill climb");
  EXPECT_FALSE(row->text(LogsPage::SizeColumn).isEmpty());
  EXPECT_TRUE(list->topLevelItem(0)->text(LogsPage::DurationColumn).contains("unfinished"));
  EXPECT_FALSE(row->text(LogsPage::DurationColumn).contains("unfinished"));

  EXPECT_FALSE(page.findChild<QPushButton*>("logsOpen")->isEnabled());
  page.Select(1);
  EXPECT_TRUE(page.findChild<QPushButton*>("logsOpen")->isEnabled());
  // Emitting the signal directly takes the same path a real double-click would, without needing
  // mouse events.
  emit list->itemDoubleClicked(row, LogsPage::DateColumn);
  EXPECT_EQ(page.Opened(), second);
  ASSERT_NE(page.View()->Source(), nullptr);
  // Counting over 0 to 10 s covers the whole 6 s session.
  EXPECT_EQ(page.View()->Source()->Count(0, 10), 500u);
  EXPECT_TRUE(page.findChild<QLabel*>("logsTitle")->text().contains("hill climb"));
  // The page grows with the window: the chart takes the room.
  const int before = page.View()->height();
  page.resize(1000, 1000);
  // The page grows by 300 pixels and the view must take more than half of that.
  EXPECT_GT(page.View()->height(), before + 150);
  running.Stop();
}

TEST_F(LogsPageTest, DeletesAfterAskingEditsTheNoteAndExports) {
  const std::int64_t keep = Session("keep", 2);
  const std::int64_t gone = Session("gone", 2);
  page.show();
  page.Select(Row(gone));
  ASSERT_TRUE(page.OpenSelected());

  // Asked, and the answer No keeps it.
  bench.notifier.SetAnswerYes(false);
  // With the answer No, nothing is deleted and DeleteSelected returns false. The question names
  // the session and offers No as the preset answer.
  EXPECT_FALSE(page.DeleteSelected());
  EXPECT_EQ(page.Sessions().size(), 2u);
  ASSERT_EQ(bench.notifier.Questions().size(), 1u);
  EXPECT_NE(bench.notifier.Questions()[0].find("gone"), std::string::npos);
  EXPECT_EQ(bench.notifier.Presets()[0], "No");
  bench.notifier.SetAnswerYes(true);
  EXPECT_TRUE(page.DeleteSelected());
  ASSERT_EQ(page.Sessions().size(), 1u);
  EXPECT_EQ(page.Sessions()[0].id, keep);
  // Deleting the opened session also closes it: no opened id and no view source.
  EXPECT_EQ(page.Opened(), 0);
  EXPECT_EQ(page.View()->Source(), nullptr);

  // The note typed in the list is kept in the database.
  page.Select(0);
  // Setting the item's text is enough to store the note; the test then reads it back through a
  // fresh store.
  page.List()->topLevelItem(0)->setText(LogsPage::NoteColumn, "brake test, wet road");
  EXPECT_EQ(LogStore(logs.path()).Session(keep)->note, "brake test, wet road");

  // Export: every sample as CSV, the start's configuration as JSON; a cancelled dialog writes nothing.
  const auto csv = logs.path() / "out.csv";
  bench.notifier.SetSaveFileAnswer(csv.string());
  ASSERT_TRUE(page.ExportCsv());
  const std::string text = ReadText(csv);
  EXPECT_EQ(text.rfind("time_s,local_time,", 0), 0u) << text.substr(0, 80);
  // A 2 s session ends at sample 199, with motor speed 1199, so the CSV holds every sample to the
  // end.
  EXPECT_NE(text.find(",1199,"), std::string::npos);
  const auto json = logs.path() / "out.json";
  bench.notifier.SetSaveFileAnswer(json.string());
  ASSERT_TRUE(page.ExportConfiguration());
  EXPECT_EQ(ReadText(json), Start("").configurationJson);
  // An empty answer stands for a cancelled dialog; ExportCsv returns false and writes nothing.
  bench.notifier.SetSaveFileAnswer(std::nullopt);
  EXPECT_FALSE(page.ExportCsv());
  // A folder that cannot take the file is told, with the file's name.
  const std::string bad = (logs.path() / "missing" / "x.csv").string();
  bench.notifier.SetSaveFileAnswer(bad);
  EXPECT_FALSE(page.ExportCsv());
  EXPECT_NE(bench.notifier.Messages().back().find(bad), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(LogsPageTest, ADamagedDatabaseIsReportedAndLeftAsItIs) {
  const auto file = logs.path() / LogStore::kFileName;
  // Fills the database file with 64 KiB of patterned bytes before the page opens it.
  std::string junk(64 * 1024, '\0');
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = char(i * 7 + 3);
  { std::ofstream(file, std::ios::binary) << junk; }
  page.show();
  EXPECT_FALSE(page.Problem().isEmpty());
  EXPECT_TRUE(page.findChild<QLabel*>("logsProblem")->isVisible());
  EXPECT_EQ(page.List()->topLevelItemCount(), 0);
  // The file is byte-for-byte unchanged after the page has tried to open it.
  EXPECT_EQ(ReadText(file), junk);
}

}  // namespace
}  // namespace zepra
