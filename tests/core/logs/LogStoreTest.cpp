// The log store: a session written and read back value for value, drawn as the live trend draws it,
// kept at its rate, exported for other programs, and files it must not touch refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/logs/LogDb.h"
#include "core/trend/TrendHistory.h"
#include "tests/core/logs/LogFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::At;
using test::LogFolder;
using test::TestStart;
using Column = TrendSource::Column;
using Row = TrendSource::Row;

// A NaN stands for a channel with no value at that time; NaN never compares equal to itself, so
// comparisons go through SameValue.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kAll = std::numeric_limits<double>::infinity();
// Two microseconds of slack, so a time rounded to whole microseconds when stored still matches the
// exact time written.
constexpr double kUs = 2e-6;  // the store keeps microseconds

// Two NaNs count as the same missing value; otherwise it is plain ==, so -0.0f and 0.0f also count
// as equal.
bool SameValue(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Time is compared within kUs, while gap, flags and every channel value must match exactly; each
// failure streams the row's time so the row can be found.
void ExpectSameRow(const Row& got, const Row& want) {
  EXPECT_NEAR(got.time, want.time, kUs);
  EXPECT_EQ(got.gap, want.gap) << want.time;
  EXPECT_EQ(got.flags, want.flags) << want.time;
  // ASSERT rather than EXPECT, so the loop below never indexes past the end of got.values.
  ASSERT_EQ(got.values.size(), want.values.size());
  for (std::size_t c = 0; c < want.values.size(); ++c)
    EXPECT_TRUE(SameValue(got.values[c], want.values[c]))
        << want.time << " channel " << c << ": " << got.values[c] << " vs " << want.values[c];
}

TEST(LogStoreTest, SessionRoundTripKeepsEveryValue) {
  LogFolder dir;
  LogStore store(dir.path);
  // A fresh folder gets schema version 1 and a file named logs.sqlite inside that folder.
  EXPECT_EQ(store.SchemaVersion(), 1);
  EXPECT_EQ(store.File(), dir.path / "logs.sqlite");
  const LogStart start = TestStart();
  const auto before = std::chrono::system_clock::now();
  std::int64_t id = 0;
  // Each row is time, gap, flags, values. The gap row is the only one not counted as a sample,
  // which is why four samples are expected from five rows.
  std::vector<Row> written = {
      {0.0105, false, 0b001, {1.5f, 2, 3}},  {0.5105, false, 0b101, {kNaN, -2, 1e9f}},
      {0.9005, true, 0, {kNaN, kNaN, kNaN}}, {1.2005, false, 0, {4, 5, 6}},
      {2.0005, false, 0b010, {7, 8, -0.0f}},
  };
  {
    LogWriter w(store, start);
    id = w.SessionId();
    EXPECT_EQ(w.RateHz(), 500);
    for (const Row& r : written) {
      // The gap is written as two calls 50 ms apart, but `written` holds it once, so the store
      // must fold a run of gaps into a single row.
      if (r.gap) {
        w.AppendGap(At(w, r.time));
        w.AppendGap(At(w, r.time + 0.05));  // a run of gaps is one
      } else {
        w.Append(At(w, r.time), r.values, r.flags);
      }
    }
    // The count is polled for up to 5 s rather than read once, so the checks below don't depend on
    // when the writer has taken the rows in.
    ASSERT_TRUE(test::WaitFor([&] { return w.Samples() == 4; }, 5s));
    // Another object on the same file, as another program would have, sees it running.
    LogStore other(dir.path);
    // Before Stop, the session is already listed with its four samples and is not yet finished.
    const auto running = other.Session(id);
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->finished);
    EXPECT_EQ(running->samples, 4u);
    // The note is changed by the other object mid-session; the checks after the block expect it to
    // survive the writer finishing the session.
    other.SetNote(id, "renamed while logging");
    w.Stop();
    // A second Stop must be harmless: the writer stays stopped and reports no error.
    w.Stop();
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.Error(), "");
    EXPECT_GT(w.Bytes(), 0u);
  }

  const auto sessions = store.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const LogSessionInfo& info = sessions[0];
  EXPECT_EQ(info.id, id);
  EXPECT_TRUE(info.finished);
  EXPECT_EQ(info.firmware, "3.07");
  EXPECT_EQ(info.identity, "SN 20417");
  EXPECT_EQ(info.note, "renamed while logging");
  EXPECT_EQ(info.rateHz, 500);
  EXPECT_EQ(info.samples, 4u);
  EXPECT_GT(info.bytes, 0u);
  // The start is wall-clock time, taken between `before` (less 1 s of slack) and now.
  EXPECT_GE(info.start, before - 1s);
  EXPECT_LE(info.start, std::chrono::system_clock::now());
  // The end lies 2.0005 s after the start, the time of the last row written, so the session's axis
  // counts from its start.
  EXPECT_NEAR(std::chrono::duration<double>(info.end - info.start).count(), 2.0005, kUs);
  ASSERT_EQ(info.channels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info.channels[i].key, start.channels[i].key);
    EXPECT_EQ(info.channels[i].label, start.channels[i].label);
    EXPECT_EQ(info.channels[i].unit, start.channels[i].unit);
    EXPECT_EQ(info.channels[i].modelChannel, start.channels[i].modelChannel);
  }
  EXPECT_EQ(info.flagLabels, start.flagLabels);
  // The configuration JSON comes back as the exact text given at start.
  EXPECT_EQ(store.ConfigurationJson(id), start.configurationJson);

  {
    LogReader reader(store, id);
    EXPECT_EQ(reader.Info().note, "renamed while logging");
    EXPECT_EQ(reader.ChannelCount(), 3u);
    // Infinite bounds on both sides take every row.
    const auto rows = reader.Rows(-kAll, kAll);
    ASSERT_EQ(rows.size(), written.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ExpectSameRow(rows[i], written[i]);
    // WallTimeOf adds axis seconds to the session's wall-clock start, so subtracting the start
    // gives back 2.0005.
    const auto wall = reader.WallTimeOf(2.0005) - info.start;
    EXPECT_NEAR(std::chrono::duration<double>(wall).count(), 2.0005, kUs);
    // Unplugged: the lines break at the gap and never join over it.
    std::vector<std::vector<Column>> cols;
    // With 0.1 s columns counted from index 0, column 9 spans 0.9 to 1.0 and holds only the gap at
    // 0.9005. Column 12 spans 1.2 to 1.3 and holds the sample at 1.2005, so it must show no gap.
    reader.ReduceGrid(0.1, 0, 21, cols);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_TRUE(cols[c][9].gap && cols[c][9].gapBefore && !cols[c][9].any) << c;
      EXPECT_FALSE(cols[c][12].gap) << c;
    }
  }

  // An empty note is accepted and read back as empty.
  store.SetNote(id, "");
  EXPECT_EQ(store.Session(id)->note, "");
  store.Delete(id);
  EXPECT_TRUE(store.Sessions().empty());
  // Once the session is deleted, opening a reader, setting a note and reading the configuration
  // all throw LogError for its id.
  EXPECT_THROW(LogReader(store, id), LogError);
  EXPECT_THROW(store.SetNote(id, "x"), LogError);
  EXPECT_THROW(store.ConfigurationJson(id), LogError);
}

TEST(LogStoreTest, SessionDeletedWhileLoggingStopsItsWriter) {
  LogFolder dir;
  LogStore store(dir.path);
  LogWriter w(store, TestStart());
  // The first sample is waited for, so the session has stored data before it is deleted.
  w.Append(At(w, 0.01), std::vector<float>{1, 2, 3}, 0);
  ASSERT_TRUE(test::WaitFor([&] { return w.Samples() == 1; }, 5s));
  store.Delete(w.SessionId());
  // Appending after the delete makes the writer meet the missing session: it must stop with an
  // error naming the deletion.
  w.Append(At(w, 0.02), std::vector<float>{1, 2, 3}, 0);
  ASSERT_TRUE(test::WaitFor([&] { return !w.Running(); }, 5s));
  EXPECT_NE(w.Error().find("deleted"), std::string::npos) << w.Error();
  // The file is opened directly, below the store, to check that no rows are left in the blocks
  // table.
  LogDb db(store.File());
  LogStmt blocks(db, "SELECT count(*) FROM blocks");
  ASSERT_TRUE(blocks.Step());
  EXPECT_EQ(blocks.Int(0), 0) << "samples of no session";
}

// A session of 12 s at 200 a second with what a drive brings: slow and fast
// values, a channel without values for a while, a switch that bounces, a
// garbled answer, runs of gaps and an unplugged stretch.
struct Scripted {
  static constexpr std::size_t kChannels = 3;
  // Expected rows as a live trend holds them: one row per kept sample, with each run of gap
  // samples reduced to a single gap row.
  std::vector<Row> rows;  // gaps as the trend keeps them: a run is one
  Scripted() {
    bool lastGap = false;
    // A gap row is added only when the previous row was not a gap, so consecutive gap samples
    // collapse into one.
    const auto gap = [&](double t) {
      if (!lastGap) rows.push_back({t, true, 0, {kNaN, kNaN, kNaN}});
      lastGap = true;
    };
    // 2400 steps of 5 ms make the 12 s at 200 samples a second.
    for (int k = 0; k < 2400; ++k) {
      // For example, k = 600 gives t = 3.0005.
      const double t = 0.0005 + k * 0.005;  // never within half a millisecond of a column edge
      // Every sample between 3.3 and 3.6 s is a gap, which leaves a single gap row.
      if (t > 3.3 && t < 3.6) {
        gap(t);
        continue;
      }
      // Unplugged from 9 to 10.5 s: only the first sample (t = 9.0005, below 9.01) adds a gap row,
      // and the rest add nothing, so this stretch has no rows at all.
      if (t > 9 && t < 10.5) {
        if (t < 9.01) gap(t);
        continue;
      }
      // Once every 300 samples, for example k = 17 at t = 0.0855; a hit inside one of the
      // stretches above is already skipped there.
      if (k % 300 == 17) {
        gap(t);  // a garbled answer
        continue;
      }
      // Flag bit 0 is held on from 2 to 4 s.
      std::uint64_t flags = (t >= 2 && t < 4) ? 0b001 : 0;
      // Between 7 and 7.5 s, bit 1 toggles every three samples (15 ms), which gives many edges in
      // a short span.
      if (t > 7 && t < 7.5 && (k / 3) % 2) flags |= 0b010;
      // The slow channel is 100·sin(t/2) rounded to a tenth. The fast one is sin(40t) scaled to
      // ±1000 and rounded; it has a period of about 0.157 s, so it swings within a few columns at
      // most widths.
      const float slow = float(std::round(100 * std::sin(t / 2) * 10) / 10);
      const float fast = float(std::round(std::sin(t * 40) * 1000));
      // The third channel has NaN values from 5 to 5.3 s without any gap, and otherwise cycles 0
      // to 6.
      const float third = (t >= 5 && t < 5.3) ? kNaN : float(k % 7);
      rows.push_back({t, false, flags, {slow, fast, third}});
      lastGap = false;
    }
  }
};

TEST(LogReaderTest, DrawsAndFindsAsTheLiveTrendDoesAtEveryZoom) {
  LogFolder dir;
  LogStore store(dir.path);
  const Scripted script;
  TrendHistory live(Scripted::kChannels, 3);
  // This does for the trend's own axis what At does for the writer, so both receive the same
  // seconds.
  const auto liveAt = [&](double seconds) {
    const auto now = TrendHistory::Clock::now();
    return now + std::chrono::round<TrendHistory::Clock::duration>(
                     std::chrono::duration<double>(seconds - live.SecondsOf(now)));
  };
  std::int64_t id = 0;
  {
    // The log rate equals the script's 5 ms spacing, so the writer's rate keeping drops no sample
    // and both sides hold the same rows.
    LogWriter w(store, TestStart(Scripted::kChannels, 200));
    id = w.SessionId();
    for (const Row& r : script.rows) {
      if (r.gap) {
        w.AppendGap(At(w, r.time));
        live.AppendGap(liveAt(r.time));
      } else {
        w.Append(At(w, r.time), r.values, r.flags);
        live.Append(liveAt(r.time), r.values, r.flags);
      }
    }
  }
  LogReader reader(store, id);
  // Both spans must exist and agree on first and last time within kUs.
  ASSERT_TRUE(reader.Span() && live.Span());
  EXPECT_NEAR(reader.Span()->first, live.Span()->first, kUs);
  EXPECT_NEAR(reader.Span()->second, live.Span()->second, kUs);

  // Min and max are compared only where the expected column has values. On the first mismatch the
  // lambda returns, so one bad width reports one column instead of thousands.
  const auto expectSameColumns = [](const std::vector<std::vector<Column>>& got,
                                    const std::vector<std::vector<Column>>& want, double width) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) {
      ASSERT_EQ(got[c].size(), want[c].size());
      for (std::size_t i = 0; i < want[c].size(); ++i) {
        const Column& g = got[c][i];
        const Column& e = want[c][i];
        const bool same = g.any == e.any && g.gap == e.gap && g.gapBefore == e.gapBefore &&
                          g.gapAfter == e.gapAfter && (!e.any || (g.min == e.min && g.max == e.max));
        EXPECT_TRUE(same) << "width " << width << " channel " << c << " column " << i << ": any " << g.any
                          << "/" << e.any << " min " << g.min << "/" << e.min << " max " << g.max << "/"
                          << e.max << " gap " << g.gap << g.gapBefore << g.gapAfter << "/" << e.gap
                          << e.gapBefore << e.gapAfter;
        if (!same) return;
      }
    }
  };
  // From single samples to the whole session; from 0.05 s on the summary draws (here its buckets fit the
  // columns).
  for (double width : {0.003, 0.02, 0.1, 0.5, 1.0, 3.0}) {
    // Enough columns to cover 13 s, past the 12 s session, plus two. For example, width 0.1 gives
    // 132 columns starting one column before zero.
    const int columns = int(std::ceil(13 / width)) + 2;
    std::vector<std::vector<Column>> got, want;
    // ReduceGrid also returns the newest time it saw, which must match the trend's.
    const double newest = reader.ReduceGrid(width, -1, columns, got);
    EXPECT_NEAR(newest, live.ReduceGrid(width, -1, columns, want), kUs) << width;
    expectSameColumns(got, want, width);
    // A window that starts later and ends before the session does.
    const long long first = (long long)std::floor(2.9 / width);
    const int part = int(std::ceil(4.5 / width));
    reader.ReduceGrid(width, first, part, got);
    live.ReduceGrid(width, first, part, want);
    expectSameColumns(got, want, width);
    // Only the newer columns made again: the older ones stay as they were.
    const int from = part / 2;
    for (auto& c : got)
      for (std::size_t i = std::size_t(from); i < c.size(); ++i)
        c[i] = Column{-99, 99, true, true, true, true};
    reader.ReduceGrid(width, first, part, got, from);
    expectSameColumns(got, want, width);
  }
  // Columns that cut the summary's buckets: a value may widen into the next column, never go missing.
  {
    std::vector<std::vector<Column>> got, want;
    // 0.07 s columns don't line up with the summary's buckets; 190 of them cover 13.3 s.
    reader.ReduceGrid(0.07, 0, 190, got);
    live.ReduceGrid(0.07, 0, 190, want);
    for (std::size_t c = 0; c < want.size(); ++c)
      for (std::size_t i = 0; i < want[c].size(); ++i) {
        const Column& g = got[c][i];
        const Column& e = want[c][i];
        // Each reader column must contain the trend's range and keep its gap; it may be wider, but
        // never narrower.
        EXPECT_TRUE(!e.any || (g.any && g.min <= e.min && g.max >= e.max)) << i;
        EXPECT_TRUE(!e.gap || g.gap) << i;
      }
  }

  // The ranges include the gap run, the unplugged stretch, the bouncing switch and a range past
  // the end, where both must count the same.
  for (const auto& [t0, t1] : std::vector<std::pair<double, double>>{
           {-kAll, kAll}, {1.2337, 4.567}, {3.3, 3.61}, {7.013, 7.4871}, {8.95, 10.6}, {20, 30}})
    EXPECT_EQ(reader.Count(t0, t1), live.Count(t0, t1)) << t0 << ".." << t1;

  // The times include points before the start, inside the gap run, inside the unplugged stretch
  // and after the end. Both sides must find a row at each, and the same one.
  for (double t : {-1.0, 0.0001, 1.5, 3.3005, 3.45, 5.1, 7.2228, 9.5, 10.49, 100.0}) {
    SCOPED_TRACE(t);
    const auto got = reader.Nearest(t);
    const auto want = live.Nearest(t);
    ASSERT_TRUE(got && want);
    ExpectSameRow(*got, *want);
  }

  // 1.999 to 2.0006 straddles bit 0 turning on at 2.0005, and 7.1231 to 7.4 lies inside the
  // bouncing switch. Times match within kUs; the second member of each edge must match exactly.
  for (const auto& [t0, t1] : std::vector<std::pair<double, double>>{
           {0, 13}, {2.0502, 7.2}, {7.1231, 7.4}, {3.45, 3.65}, {1.999, 2.0006}, {9.2, 10.4}}) {
    SCOPED_TRACE(std::to_string(t0) + ".." + std::to_string(t1));
    const auto got = reader.FlagEdges(t0, t1);
    const auto want = live.FlagEdges(t0, t1);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].first, want[i].first, kUs) << i;
      EXPECT_EQ(got[i].second, want[i].second) << i;
    }
  }

  // Raw rows across the bouncing switch, which have the densest flag changes.
  const auto got = reader.Rows(6.9, 7.6);
  const auto want = live.Rows(6.9, 7.6);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ExpectSameRow(got[i], want[i]);
  EXPECT_GT(reader.MemoryBytes(), 0u);
}

TEST(LogWriterTest, KeepsTheChosenRateWhateverThePollPace) {
  struct Case {
    const char* name;
    double pollHz;
    double jitter;  // of the poll's period, alternating late and early
    int logHz;
    // For example, a 500 Hz poll logged at 100 Hz over 2 s keeps 200 rows; a poll slower than the
    // log keeps every poll.
    int kept;  // of 2 s, give or take the first
  };
  for (const Case& c :
       {Case{"fast poll, slow log", 500, 0, 100, 200},
        Case{"wobbling poll at the log's rate", 200, 0.2, 200, 400},
        Case{"poll slower than the log", 100, 0, 500, 200}, Case{"slowest log", 1000, 0.1, 10, 20}}) {
    SCOPED_TRACE(c.name);
    LogFolder dir;
    LogStore store(dir.path);
    std::int64_t id = 0;
    {
      LogWriter w(store, TestStart(1, c.logHz));
      id = w.SessionId();
      const int n = int(2 * c.pollHz);
      for (int k = 0; k < n; ++k) {
        // Odd polls come late and even ones early. With jitter 0.2 at 200 Hz, k = 1 lands at
        // 0.0063 and k = 2 at 0.0093, only 0.6 of a period apart. Keeping all 400 therefore means
        // accepting early samples, as long as they stay above half a period.
        const double t = 0.0003 + (k + (k % 2 ? c.jitter : -c.jitter) * (k > 0)) / c.pollHz;
        w.Append(At(w, t), std::vector<float>{float(k)}, 0);
      }
    }
    LogReader reader(store, id);
    const auto rows = reader.Rows(-kAll, kAll);
    // Within one row of the expected count, since the first sample may or may not add one.
    EXPECT_NEAR(double(rows.size()), c.kept, 1);
    // No two kept rows are closer than half the log period: for example, 2.5 ms at 200 Hz.
    for (std::size_t i = 1; i < rows.size(); ++i)
      ASSERT_GE(rows[i].time - rows[i - 1].time, 0.5 / c.logHz) << rows[i].time;
  }
  // After a gap the first answer is kept, however soon it comes.
  LogFolder dir;
  LogStore store(dir.path);
  LogWriter w(store, TestStart(1, 10));
  // At 10 Hz the period is 0.1 s. The sample at 0.0201 comes right after the gap and is kept; the
  // one at 0.0301 is only 10 ms later and is dropped, which leaves three rows.
  w.Append(At(w, 0.0001), std::vector<float>{1}, 0);
  w.AppendGap(At(w, 0.0101));
  w.Append(At(w, 0.0201), std::vector<float>{2}, 0);
  w.Append(At(w, 0.0301), std::vector<float>{3}, 0);
  // Stop before reading, so all rows are stored.
  w.Stop();
  const auto rows = LogReader(store, w.SessionId()).Rows(-kAll, kAll);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[1].gap);
  EXPECT_EQ(rows[2].values[0], 2);
}

TEST(LogStoreTest, OlderSchemaIsMigratedNewerIsRefusedAndKept) {
  LogFolder dir;
  std::int64_t id = 0;
  {
    // Creates a version 1 file holding one session, then closes it.
    LogStore store(dir.path);
    LogWriter w(store, TestStart());
    id = w.SessionId();
  }
  const auto file = dir.path / LogStore::kFileName;
  // The store's own steps plus one extra step make version 2. Opening with them migrates the file:
  // the existing row keeps its note and gets the new column's default.
  std::vector<LogSchemaStep> steps(LogSchemaSteps().begin(), LogSchemaSteps().end());
  steps.push_back({2, "ALTER TABLE sessions ADD COLUMN vehicle TEXT NOT NULL DEFAULT 'none';"});
  {
    LogDb db(file, LogDb::Check::Quick, steps);
    EXPECT_EQ(db.Version(), 2);
    LogStmt s(db, "SELECT note, vehicle FROM sessions WHERE id = ?");
    s.Bind(1, id);
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Text(0), "brake test, hill");
    EXPECT_EQ(s.Text(1), "none");
  }
  // A snapshot of the file taken after migration. The store, which knows only version 1, must
  // refuse the file, name it, and leave every byte as it was.
  const Bytes bytes = test::ReadAll(file);
  try {
    LogStore newer(dir.path);
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const LogError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(test::ReadAll(file) == bytes) << "the file was changed";
}

TEST(LogStoreTest, DamagedDatabaseIsRefusedAndKeptByteForByte) {
  struct Case {
    const char* name;
    void (*damage)(const std::filesystem::path& file);
  };
  for (const Case& c : {
           Case{"not a database",
                [](const std::filesystem::path& file) {
                  // Plain text with no SQLite header at all.
                  std::ofstream(file) << std::string(5000, 'x') << "time,rpm\n1,2\n";
                }},
           Case{"a page overwritten",
                [](const std::filesystem::path& file) {
                  {
                    // A real store with one sample, closed before the damage is done.
                    LogStore store(file.parent_path());
                    LogWriter w(store, TestStart());
                    w.Append(At(w, 0.1), std::vector<float>{1, 2, 3}, 0);
                  }
                  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
                  unsigned char size[2];
                  // SQLite keeps the page size as two big-endian bytes at offset 16. Page 1 starts
                  // at offset 0, so seeking to offset `page` overwrites the whole of page 2; with
                  // 4096-byte pages that is bytes 4096 to 8191.
                  f.seekg(16);  // the page size, big-endian
                  f.read(reinterpret_cast<char*>(size), 2);
                  const std::size_t page = std::size_t(size[0]) << 8 | size[1];
                  f.seekp(std::streamoff(page));  // the page after the schema: the sessions
                  const std::string junk(page, char(0xa5));
                  f.write(junk.data(), std::streamsize(junk.size()));
                }},
       }) {
    SCOPED_TRACE(c.name);
    LogFolder dir;
    const auto file = dir.path / LogStore::kFileName;
    c.damage(file);
    // The damaged bytes are read before opening; the failed open must not change them.
    const Bytes bytes = test::ReadAll(file);
    try {
      LogStore store(dir.path);
      ADD_FAILURE() << "a damaged database was opened";
    } catch (const LogError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("damaged"), std::string::npos) << what;
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
    }
    EXPECT_TRUE(test::ReadAll(file) == bytes) << "the file was changed";
  }
}

// Writes the script beside the file as read.py and runs it with the file path as argv[1]. Stderr
// is merged into the output, so a Python error shows up in a failing test's message. If popen
// fails, the result is an empty string.
std::string RunPython(const std::string& script, const std::filesystem::path& file) {
  const std::filesystem::path py = file.parent_path() / "read.py";
  std::ofstream(py) << script;
  const std::string cmd = "python3 '" + py.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(LogStoreTest, CsvExportIsReadBackByPython) {
  LogFolder dir;
  LogStore store(dir.path);
  LogStart start = TestStart();
  start.channels[1].label = "Temp, \"motor\"";  // needs quoting
  // Values the text must give back exactly: decimals a float cannot hold, big, tiny, negative.
  const float kOdd[] = {0.05f, -0.3f, 12345.678f, 1e9f, 3.1415927f, -0.001f, 1e-7f, 65535.5f, 0, -7};
  std::int64_t id = 0;
  {
    LogWriter w(store, start);
    id = w.SessionId();
    // 300 rows 10 ms apart. Row 150 is a gap, channel 1 is NaN at row 20, flags become 0b101 from
    // row 100, and channel 2 cycles through kOdd.
    for (int k = 0; k < 300; ++k) {
      const double t = 0.0004 + k * 0.01;
      if (k == 150)
        w.AppendGap(At(w, t));
      else
        w.Append(At(w, t),
                 std::vector<float>{float(k) / 8, k == 20 ? kNaN : float(-k), kOdd[k % std::size(kOdd)]},
                 k >= 100 ? 0b101 : 0);
    }
  }
  const auto csv = dir.path / "export.csv";
  double lastProgress = -1;
  {
    std::ofstream out(csv);
    // The progress callback records the last value and returns true to continue. The return value
    // is the number of rows exported, and the gap row counts among the 300.
    EXPECT_EQ(store.ExportCsv(id, out, [&](double p) { return lastProgress = p, true; }), 300u);
  }
  EXPECT_EQ(lastProgress, 1.0);
  const auto rows = LogReader(store, id).Rows(-kAll, kAll);
  ASSERT_EQ(rows.size(), 300u);

  // The script prints as JSON the header, the distinct field counts, the times, the local times,
  // the three values (with an empty field as None) and the flags text.
  const std::string out = RunPython(R"py(
import csv, json, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f))
data = rows[1:]
print(json.dumps({"header": rows[0], "widths": sorted(set(len(r) for r in data)),
                  "time": [float(r[0]) for r in data], "local": [r[1] for r in data],
                  "values": [[None if v == '' else float(v) for v in r[2:5]] for r in data],
                  "flags": [r[5] for r in data]}))
)py",
                                    csv);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(out);
  } catch (const std::exception&) {
    FAIL() << "python3 said: " << out;
  }
  // Each channel is headed by its label with the unit in brackets; channel 1 has an empty unit, so
  // its label stands alone, and its comma and quotes survive Python's reader.
  EXPECT_EQ(j["header"], nlohmann::json({"time_s", "local_time", "Channel 0 [V]", "Temp, \"motor\"",
                                         "Channel 2 [V]", "flags"}));
  // Every data row, the gap row included, has exactly six fields.
  EXPECT_EQ(j["widths"], nlohmann::json({6}));
  ASSERT_EQ(j["time"].size(), 300u);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(j["time"][i].get<double>(), rows[i].time, 1e-6);
    ASSERT_TRUE(std::regex_match(j["local"][i].get<std::string>(), iso)) << j["local"][i];
    for (std::size_t c = 0; c < 3; ++c) {
      const auto& v = j["values"][i][c];
      // Gap rows and NaN values are exported as empty fields.
      if (rows[i].gap || std::isnan(rows[i].values[c]))
        EXPECT_TRUE(v.is_null());
      else
        EXPECT_EQ(float(v.get<double>()),
                  rows[i].values[c]);  // the shortest text that reads back as the same float
    }
    // Flags 0b101 are written as the labels of bits 0 and 2 joined by '|', and zero flags as an
    // empty field.
    EXPECT_EQ(j["flags"][i], rows[i].flags ? "Brake|Over-temp" : "");
  }
  // The local time is the session's wall clock.
  const std::time_t first = std::chrono::system_clock::to_time_t(store.Session(id)->start);
  std::tm tm{};
  localtime_r(&first, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y-%m-%dT%H:%M", &tm);
  EXPECT_EQ(j["local"][0].get<std::string>().substr(0, 16), prefix);

  // The pandas check runs only where importing pandas prints nothing, that is, where it is
  // installed.
  if (RunPython("import pandas\n", csv).empty()) {
    const std::string pd = RunPython(R"py(
import sys, pandas
df = pandas.read_csv(sys.argv[1])
print(len(df), df.columns[0], df["time_s"].dtype, int(df["Channel 0 [V]"].isna().sum()))
)py",
                                     csv);
    // 300 rows, the first column named time_s and read as float64, and exactly one empty value in
    // channel 0: the gap row, since channel 0 is k/8 and never NaN.
    EXPECT_EQ(pd, "300 time_s float64 1\n");
  }

  // Cancelled: an error, and nothing else changes.
  std::ostringstream sink;
  // A callback that returns false cancels the export with LogError, and so does an id with no
  // session.
  EXPECT_THROW(store.ExportCsv(id, sink, [](double) { return false; }), LogError);
  EXPECT_THROW(store.ExportCsv(id + 1, sink), LogError);
}

}  // namespace
}  // namespace zepra
