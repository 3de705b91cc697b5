#include "core/logs/LogControl.h"

#include <utility>

#include "core/config/ConfigFile.h"
#include "core/screen/Format.h"
#include "link/DeviceWatcher.h"

#ifndef ZEPRA_VERSION
#define ZEPRA_VERSION "0"
#endif

namespace zepra {
namespace {

// The serial number says which controller it was after it moved to another
// port; a controller without one is known by where it sat.
std::string IdentityOf(HidLink& link) {
  const std::string node = link.OpenNode();
  if (DeviceWatcher* w = link.Watcher())
    for (const AttachedController& c : w->Attached())
      if (c.node == node && !c.serial.empty()) return c.serial;
  return node;
}

}  // namespace

LogStart ReadLogStart(ControllerSession& session, const std::vector<TrendChannel>& channels, int rateHz,
                      std::string note, std::stop_token stop) {
  if (rateHz < kLogMinHz || rateHz > kLogMaxHz)
    throw LogError(Format("The log rate must be from %d to %d samples a second.", kLogMinHz, kLogMaxHz));
  const ReadAllResult all = session.ReadAll(stop);
  if (!all.infos) throw LogError("The log did not start: " + all.error);
  const ControllerModel& model = session.Model();
  LogStart start;
  if (const auto v = session.Firmware()) start.firmware = Format("%d.%02d", v->major, v->minor);
  start.identity = IdentityOf(session.Link());
  start.note = std::move(note);
  start.rateHz = rateHz;
  start.channels = channels;
  for (const StatusFlag& f : model.Flags()) start.flagLabels.emplace_back(f.label);
  const Configuration config =
      ConfigurationOf(*all.infos, LocalTimeIso(), std::string("zepra ") + ZEPRA_VERSION, model);
  start.configurationJson = ConfigurationJson(config, model);
  return start;
}

void LogControl::Start(LogStore& store, const LogStart& start) {
  std::shared_ptr<LogWriter> retired;
  {
    std::lock_guard lock(mutex_);
    if (starting_ || (writer_ && writer_->Running())) throw LogError("A log is running already.");
    retired = RetireLocked();
    starting_ = true;
  }
  // The session begins on disk outside the lock: the link thread's appends never wait for it.
  std::shared_ptr<LogWriter> writer;
  try {
    writer = std::make_shared<LogWriter>(store, start);
  } catch (...) {
    std::lock_guard lock(mutex_);
    starting_ = false;
    throw;
  }
  std::lock_guard lock(mutex_);
  starting_ = false;
  writer_ = std::move(writer);
  // Taken after the writer began, so nothing kept can come before its start.
  started_ = Clock::now();
  last_ = Status{};
  last_.session = writer_->SessionId();
  last_.rateHz = writer_->RateHz();
}

std::optional<std::int64_t> LogControl::Stop() {
  std::shared_ptr<LogWriter> writer;
  {
    std::lock_guard lock(mutex_);
    writer = std::move(writer_);
  }
  if (!writer) return std::nullopt;
  // What is left is committed here, not on the link thread, which may still
  // hold the writer for one more append (ignored once stopped).
  const std::string error = writer->Error();  // why it stopped by itself, which Stop() forgets
  writer->Stop();
  std::lock_guard lock(mutex_);
  last_ = Snapshot(*writer, true);
  last_.error = error;
  return last_.session;
}

void LogControl::Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags) {
  if (const std::shared_ptr<LogWriter> w = Writer(at)) w->Append(at, values, flags);
}

void LogControl::AppendGap(Clock::time_point at) {
  if (const std::shared_ptr<LogWriter> w = Writer(at)) w->AppendGap(at);
}

LogControl::Status LogControl::Now() const {
  // Asked of the writer outside the lock, so the link thread's appends never wait for it.
  if (const std::shared_ptr<LogWriter> w = Writer()) return Snapshot(*w, !w->Running());
  std::lock_guard lock(mutex_);
  return last_;
}

int LogControl::RateHz() const {
  const std::shared_ptr<LogWriter> w = Writer();
  return w && w->Running() ? w->RateHz() : 0;
}

std::shared_ptr<LogWriter> LogControl::Writer() const {
  std::lock_guard lock(mutex_);
  return writer_;
}

std::shared_ptr<LogWriter> LogControl::Writer(Clock::time_point at) const {
  std::lock_guard lock(mutex_);
  // A silence the poller closes late may begin before the log did.
  return at >= started_ ? writer_ : nullptr;
}

std::shared_ptr<LogWriter> LogControl::RetireLocked() {
  // Only a writer that stopped by itself is left here; its Error() still says why.
  if (writer_) last_ = Snapshot(*writer_, true);
  return std::exchange(writer_, nullptr);
}

LogControl::Status LogControl::Snapshot(const LogWriter& w, bool stopped) {
  Status s;
  s.running = !stopped && w.Running();
  s.session = w.SessionId();
  s.rateHz = w.RateHz();
  s.elapsed = w.Elapsed();
  s.samples = w.Samples();
  s.bytes = w.Bytes();
  s.error = w.Error();
  return s;
}

}  // namespace zepra
