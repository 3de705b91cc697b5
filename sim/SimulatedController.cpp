/*
 * Plays a controller that answers request frames from stored parameter-group images, a generated
 * or fixed status and a generated test reply. Answer first checks the frame's start byte, command,
 * length, checksum and end byte without locking. It then takes the mutex, counts the request and
 * dispatches it: StatusRead and TestRead build replies, TestWrite also patches the accelerator
 * group, and each parameter group's read, restore and write commands return, reset or replace that
 * group's image. The setters change later answers and the counters record what arrived; all of
 * them share one mutex with Answer, so a test thread can steer the object while a device thread is
 * calling it.
 */
#include "sim/SimulatedController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zepra {
namespace {

// Sizes the buffer as the fixed overhead plus INFO so BuildResponseFrame can fill it in place, and
// takes the reply's CID1 from the command itself.
Bytes Frame(const ControllerModel& model, Cmd cmd, const Bytes& info) {
  Bytes out(kFrameOverhead + info.size());
  BuildResponseFrame(model.CommandOf(cmd).cid1, info, out);
  return out;
}

// Lays a value in the unit of a status channel of the standard model.
void PutChannel(Bytes& b, const char* key, double value) {
  const StatusChannel* c = StandardModel().Channel(key);
  // Scales by perUnit and rounds, e.g. 72.3 with perUnit 10 stores 723. The int-to-uint16 cast
  // stores a negative value as two's complement, e.g. -35.0 becomes 65186. The layout always comes
  // from the standard model, whatever model the controller was built with.
  WriteWord(&b[std::size_t(c->offset)], std::uint16_t(int(std::lround(value * c->perUnit))));
}

void SetFlag(Bytes& b, const char* key) {
  const StatusFlag* f = StandardModel().Flag(key);
  // ORs the mask so other flags sharing the byte stay set. A zero mask stands for bit 0.
  b[std::size_t(f->offset)] |= f->mask ? f->mask : 1;
}

}  // namespace

SimulatedController::SimulatedController(const ControllerModel& model) : model_(model) {
  // Every group starts as its factory image, keyed by its read command.
  for (const ParamGroup& g : model_.Groups()) groups_[g.read] = model_.FactoryImage(g);
}

// Factory uses the standard model and FactoryGroup uses this instance's model. Both return empty
// bytes for a command that is no group's read.
Bytes SimulatedController::Factory(Cmd readCmd) {
  const ParamGroup* g = StandardModel().GroupOf(readCmd);
  return g ? StandardModel().FactoryImage(*g) : Bytes{};
}

Bytes SimulatedController::FactoryGroup(Cmd readCmd) const {
  const ParamGroup* g = model_.GroupOf(readCmd);
  return g ? model_.FactoryImage(*g) : Bytes{};
}

Bytes SimulatedController::FactoryStatus() {
  return {0x05, 0xDC, 0x01, 0xF4, 0xFF, 0x9C, 0x01, 0x2C, 0x00, 0x0A, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x01, 0x00};
}

void SimulatedController::SetStill(bool still) {
  std::lock_guard lock(mutex_);
  still_ = still;
}

Bytes SimulatedController::Group(Cmd readCmd) const {
  std::lock_guard lock(mutex_);
  auto it = groups_.find(readCmd);
  return it == groups_.end() ? Bytes{} : it->second;
}

void SimulatedController::SetGroup(Cmd readCmd, Bytes info) {
  std::lock_guard lock(mutex_);
  groups_[readCmd] = std::move(info);
}

void SimulatedController::SetGroupWord(Cmd readCmd, std::size_t offset, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  Bytes& g = groups_[readCmd];
  // Grows the image with zeros when the word lies past its end, e.g. offset 10 on a 6-byte group
  // gives 12 bytes with bytes 6 to 9 zero. An unknown command gets a new entry.
  if (g.size() < offset + 2) g.resize(offset + 2, 0);
  WriteWord(&g[offset], value);
}

void SimulatedController::SetStatus(std::optional<Bytes> info) {
  std::lock_guard lock(mutex_);
  status_ = std::move(info);
}

void SimulatedController::SetTestReply(std::optional<Bytes> info) {
  std::lock_guard lock(mutex_);
  testReply_ = std::move(info);
}

void SimulatedController::SetRefuseWrites(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseWrites_ = refuse;
}

void SimulatedController::SetWriteClamp(std::optional<WriteClamp> clamp) {
  std::lock_guard lock(mutex_);
  clamp_ = clamp;
}

void SimulatedController::SetIgnored(std::optional<Cmd> cmd) {
  std::lock_guard lock(mutex_);
  ignored_ = cmd;
}

int SimulatedController::WriteCount(Cmd writeCmd) const {
  std::lock_guard lock(mutex_);
  auto it = writes_.find(writeCmd);
  return it == writes_.end() ? 0 : it->second;
}

int SimulatedController::RequestCount(Cmd cmd) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(cmd);
  return it == requests_.end() ? 0 : it->second;
}

std::uint8_t SimulatedController::ContactorTestFlag() const {
  std::lock_guard lock(mutex_);
  return contactorFlag_;
}

Bytes SimulatedController::LastTestWrite() const {
  std::lock_guard lock(mutex_);
  return lastTestWrite_;
}

Bytes SimulatedController::LastWrite(Cmd writeCmd) const {
  std::lock_guard lock(mutex_);
  auto it = lastWrites_.find(writeCmd);
  return it == lastWrites_.end() ? Bytes{} : it->second;
}

Bytes SimulatedController::Answer(std::span<const std::uint8_t> req) {
  if (req.size() < kFrameOverhead || req[SOI] != kSOI) return {};
  const auto cmd = model_.CommandByCid(req[CID1]);
  if (!cmd) return {};
  const Command& c = model_.CommandOf(*cmd);
  // The length is the low 12 bits: the low nibble of byte 4 and all of byte 5. For example, 0x01
  // and 0x2C give 300. It must equal the command's requestInfo exactly.
  const std::size_t lenid = std::size_t((req[4] & 0x0F) << 8 | req[5]);
  if (lenid != c.requestInfo || req.size() < kFrameOverhead + lenid) return {};
  if (FrameChecksum(req, std::uint16_t(lenid)) != ReadWord(&req[INFO + lenid])) return {};
  if (req[INFO + lenid + 2] != kEOI) return {};
  const Bytes info(req.begin() + INFO, req.begin() + INFO + std::ptrdiff_t(lenid));

  std::lock_guard lock(mutex_);
  // Counted before the ignore check, so RequestCount includes requests that get no answer.
  ++requests_[*cmd];
  if (ignored_ == *cmd) return {};
  if (*cmd == Cmd::StatusRead) return Frame(model_, *cmd, StatusNow());
  // INFO byte 0 is passed on as the contactor flag.
  if (*cmd == Cmd::TestRead) return Frame(model_, *cmd, TestReplyNow(info[0]));
  if (*cmd == Cmd::TestWrite) {
    ++writes_[*cmd];
    lastTestWrite_ = info;
    // The first six bytes share the Accelerator group's layout.
    Bytes& accel = groups_[Cmd::AcceleratorRead];
    // A refused TestWrite is still counted and recorded, but the accelerator image stays
    // unchanged. The copy is skipped when that image is shorter than 6 bytes.
    if (!refuseWrites_ && accel.size() >= 6) std::copy_n(info.begin(), 6, accel.begin());
    return Frame(model_, *cmd, {std::uint8_t(refuseWrites_ ? 0 : 1)});
  }
  // Each group is checked for its read, restore and write command in that order, and the first
  // match answers.
  for (const ParamGroup& g : model_.Groups()) {
    if (*cmd == g.read) return Frame(model_, *cmd, groups_[g.read]);
    if (*cmd == g.restore) {
      groups_[g.read] = model_.FactoryImage(g);
      return Frame(model_, *cmd, groups_[g.read]);
    }
    if (g.write && *cmd == *g.write) {
      ++writes_[*cmd];
      lastWrites_[*cmd] = info;
      if (!refuseWrites_) {
        Bytes& stored = groups_[g.read];
        // The stored image becomes the request's INFO whole, so its length follows the request.
        // The clamp acts only when both bytes of its word exist. For example, with max 500 a
        // written 600 is stored as 500, while lastWrites_ keeps 600.
        stored = info;
        if (clamp_ && clamp_->read == g.read && clamp_->offset + 1 < stored.size() &&
            ReadWord(&stored[clamp_->offset]) > clamp_->max)
          WriteWord(&stored[clamp_->offset], clamp_->max);
      }
      return Frame(model_, *cmd, {std::uint8_t(refuseWrites_ ? 0 : 1)});
    }
  }
  // No matching command means no answer.
  return {};
}

// A vehicle on a test stand: the motor runs up and down over a minute,
// voltage sags with current, temperatures creep up, switches and faults
// come and go now and then.
Bytes SimulatedController::StatusNow() const {
  // A fixed status wins over still mode, and still mode wins over the moving status.
  if (status_) return *status_;
  if (still_) return FactoryStatus();
  return StatusAt(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

Bytes SimulatedController::StatusAt(double t) {
  t = std::max(t, 0.0);
  // One load cycle lasts 60 s. At t = 15 the phase is 0.25 and the load is 1, so rpm is 4000; at t
  // = 45 rpm is 400.
  const double phase = std::fmod(t, 60.0) / 60.0;
  const double load = std::sin(phase * 2 * std::numbers::pi);
  const int rpm = int(2200 + 1800 * load);
  const int current = int(350 * load + 60 * std::sin(t * 1.3));  // tenths of an ampere
  // Integer current/8 makes the sag. For example, a current of 350 (35.0 A) gives 720 - 43 = 677
  // before the wobble, that is 67.7 V.
  const int voltage = int(720 - current / 8 + 5 * std::sin(t * 0.7));
  // Temperatures climb only for the first 1800 s and afterwards just wobble. For example, ctemp
  // peaks around 250 + 300 = 550, that is 55.0.
  const int ctemp = int(250 + std::min(t, 1800.0) / 6 + 20 * std::sin(t / 9));
  const int mtemp = int(300 + std::min(t, 1800.0) / 4 + 30 * std::sin(t / 11));
  // Faults and the brake repeat on a 90 s cycle.
  const int cycle = int(t) % 90;
  // Zero-filled so any flag not set below reads clear.
  Bytes s(std::size_t(StandardModel().StatusInfoSize()), 0);
  PutChannel(s, "motor_speed", rpm);
  PutChannel(s, "battery_voltage", voltage * 0.1);
  PutChannel(s, "battery_current", current * 0.1);
  PutChannel(s, "controller_temperature", ctemp * 0.1);
  PutChannel(s, "total_duration", 120 + int(t / 3600));
  if (cycle >= 40 && cycle < 52) SetFlag(s, "voltage_low_speed_50");
  if (cycle >= 46 && cycle < 58) SetFlag(s, "controller_temperature_limit");
  if (cycle >= 70 && cycle < 76) SetFlag(s, "hall_error");
  if (int(t / 20) % 2) SetFlag(s, "cruise");
  // Reverse is on for the third of every three 35 s blocks, e.g. t from 70 to 105.
  if (int(t / 35) % 3 == 2) SetFlag(s, "reverse");
  if (cycle >= 25 && cycle < 30) SetFlag(s, "brake");
  if (int(t / 45) % 2) SetFlag(s, "mixed_drive");
  PutChannel(s, "motor_temperature", mtemp * 0.1);
  // For example, a current of 350 gives 3 × 350 + 200 = 1250, stored as 125.0.
  PutChannel(s, "phase_current", (std::abs(current) * 3 + 200) * 0.1);
  return s;
}

Bytes SimulatedController::TestReplyNow(std::uint8_t contactorFlag) {
  // Recorded even when a fixed reply is returned.
  contactorFlag_ = contactorFlag;
  if (testReply_) return *testReply_;
  static constexpr std::uint8_t kHallSequence[] = {1, 3, 2, 6, 4, 5};
  // Counts generated replies only, so the patterns restart nowhere while a fixed reply is in
  // place.
  const unsigned n = testPolls_++;
  Bytes r(6, 0);
  if ((n / 150) % 2) r[0] |= 0x08;   // reverse every 3 s at 20 ms polls
  if ((n / 100) % 3 == 1) r[0] |= 0x10;
  if ((n / 125) % 2) r[1] |= 0x40;
  // The Hall state advances every 5 polls, so one full sequence takes 30 polls.
  r[2] = kHallSequence[(n / 5) % 6];
  const unsigned sweep = n % 300;  // 6 s up and down between 400 and 4000
  // Sweep 0 gives 400, sweep 150 gives 4000, and sweep 299 gives 4000 - 149 × 24 = 424.
  const unsigned v = sweep < 150 ? 400 + sweep * 24 : 4000 - (sweep - 150) * 24;
  WriteWord(&r[3], std::uint16_t(v));
  r[5] = contactorFlag ? 0 : 1;  // 0 = contactor on
  return r;
}

}  // namespace zepra
