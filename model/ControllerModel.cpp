/*
 * Checks a ModelDescription once, at construction, and then answers lookups and encodes and
 * decodes INFO bytes. The constructor copies the commands and checks each group's fields for
 * unique keys, offsets that do not overlap, scales and factory values. It also requires every INFO
 * byte to be covered. Each group's size becomes the INFO length of its read, restore and write
 * commands, and the frame lengths and the status layout are then checked against those lengths.
 * Any broken rule throws std::logic_error, so a built model keeps all of these rules. The free
 * functions read and write big-endian fields and convert raw values with scaleDen/scaleNum.
 */
#include "model/ControllerModel.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace zepra {
namespace {

[[noreturn]] void Bad(const char* model, const std::string& what) {
  throw std::logic_error(std::string(model) + ": " + what);
}

// Big-endian: bytes 0x01 0x2C give 300. The caller must keep at + 1 inside the span.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

}  // namespace

const ParamRow* ParamGroup::Field(std::string_view key) const {
  for (const ParamRow& f : fields)
    if (key == f.key) return &f;
  return nullptr;
}

// A field at offset 4 that spans two bytes answers for offsets 4 and 5.
const ParamRow* ParamGroup::FieldAt(int infoOffset) const {
  for (const ParamRow& f : fields)
    if (infoOffset >= f.infoOffset && infoOffset < f.infoOffset + FieldBytes(f)) return &f;
  return nullptr;
}

ControllerModel::ControllerModel(const ModelDescription& description)
    : name_(description.name),
      vendorId_(description.vendorId),
      productId_(description.productId),
      commands_(description.commands.begin(), description.commands.end()),
      statusInfoSize_(description.statusInfoSize),
      channels_(description.channels),
      flags_(description.flags) {
  // Commands are indexed by their Cmd value, as CommandByCid and the casts below rely on, so the
  // count must match exactly.
  if (commands_.size() != std::size_t(kCommandCount)) Bad(name_, "one command for each Cmd is needed");
  // Unique CID1 values make the first match in CommandByCid the only one.
  std::set<int> cids;
  for (const Command& c : commands_)
    if (!cids.insert(c.cid1).second) Bad(name_, std::string("CID1 of ") + c.name + " is used twice");

  rows_.reserve(description.groups.size());
  groups_.reserve(description.groups.size());
  std::set<std::string> groupKeys;
  for (const ModelDescription::Group& g : description.groups) {
    if (!groupKeys.insert(g.key).second) Bad(name_, std::string("group ") + g.key + " is described twice");
    // Marks each INFO byte claimed by the group's fields; it grows to the furthest field end.
    std::vector<bool> used;
    std::set<std::string> keys;
    std::vector<ParamRow>& rows = rows_.emplace_back();
    for (const ParamRow& f : g.fields) {
      if (!keys.insert(f.key).second) Bad(name_, std::string(g.key) + "." + f.key + " is described twice");
      if (f.infoOffset < 0) Bad(name_, std::string(g.key) + "." + f.key + " has a negative offset");
      const std::size_t end = std::size_t(f.infoOffset + FieldBytes(f));
      if (used.size() < end) used.resize(end, false);
      for (std::size_t k = std::size_t(f.infoOffset); k < end; ++k) {
        if (used[k]) Bad(name_, std::string(g.key) + "." + f.key + " overlaps another field");
        used[k] = true;
      }
      if (f.scaleNum <= 0 || f.scaleDen <= 0 || f.spinStep <= 0) Bad(name_, std::string(g.key) + "." + f.key + " has no scale");
      if (f.factory < 0 || f.factory > FieldMax(f)) Bad(name_, std::string(g.key) + "." + f.key + ": factory value out of range");
      // rows_ keeps only Value fields, while the group itself also gets the full field list.
      if (f.role == FieldRole::Value) rows.push_back(f);
    }
    // Every INFO byte belongs to a field, so nothing is sent that no one described.
    for (std::size_t k = 0; k < used.size(); ++k)
      if (!used[k]) Bad(name_, std::string(g.key) + ": INFO byte " + std::to_string(k) + " has no field");
    // Since no byte is left uncovered, the group's INFO runs contiguously from 0 to the furthest
    // field end.
    const int size = int(used.size());
    ParamGroup& pg = groups_.emplace_back(ParamGroup{g.key, g.name, g.read, g.write, g.restore, g.firstEditId,
                                                     g.writeAttempts, g.fields, rows, size});
    // These lengths feed RequestFrameLength and ResponseFrameLength and the fit check below. A
    // later group naming the same command overwrites them.
    commands_[std::size_t(pg.read)].responseInfo = std::uint16_t(size);
    commands_[std::size_t(pg.restore)].responseInfo = std::uint16_t(size);
    if (pg.write) commands_[std::size_t(*pg.write)].requestInfo = std::uint16_t(size);
  }
  // The frame must fit one 64-byte report with its 00 81 prefix: 9 + INFO <= 62.
  for (const Command& c : commands_)
    if (9 + c.requestInfo > 62 || 9 + c.responseInfo > 64) Bad(name_, std::string(c.name) + " does not fit a report");
  for (const StatusChannel& c : channels_)
    if (c.perUnit <= 0) Bad(name_, std::string("status channel ") + c.key + " has no scale");
  for (const StatusChannel& c : channels_)
    if (c.offset < 0 || c.offset + (c.width == FieldWidth::Word ? 2 : 1) > statusInfoSize_)
      Bad(name_, std::string("status channel ") + c.key + " lies outside the status answer");
  for (const StatusFlag& f : flags_)
    if (f.offset < 0 || f.offset >= statusInfoSize_) Bad(name_, std::string("status flag ") + f.key + " lies outside the status answer");
  // The channel and flag checks used statusInfoSize_, so the status answer must have exactly that
  // length.
  if (commands_[std::size_t(Cmd::StatusRead)].responseInfo != statusInfoSize_)
    Bad(name_, "the status answer's length differs from the status layout");
}

std::optional<Cmd> ControllerModel::CommandByCid(std::uint8_t cid1) const {
  for (std::size_t i = 0; i < commands_.size(); ++i)
    if (commands_[i].cid1 == cid1) return static_cast<Cmd>(i);
  return std::nullopt;
}

// A frame is 9 bytes plus INFO: 20 INFO bytes make a 29-byte frame.
int ControllerModel::RequestFrameLength(Cmd cmd) const { return int(9 + CommandOf(cmd).requestInfo); }
int ControllerModel::ResponseFrameLength(Cmd cmd) const { return int(9 + CommandOf(cmd).responseInfo); }

const ParamGroup* ControllerModel::Group(std::string_view key) const {
  for (const ParamGroup& g : groups_)
    if (key == g.key) return &g;
  return nullptr;
}

const ParamGroup* ControllerModel::GroupOf(Cmd cmd) const {
  for (const ParamGroup& g : groups_)
    if (cmd == g.read || cmd == g.restore || (g.write && cmd == *g.write)) return &g;
  return nullptr;
}

std::vector<std::uint8_t> ControllerModel::FactoryImage(const ParamGroup& group) const {
  std::vector<std::uint8_t> info(std::size_t(group.infoSize), 0);
  // Every byte belongs to some field, so the zero fill is fully overwritten; factory values were
  // range-checked at construction.
  for (const ParamRow& f : group.fields) PutRaw(f, info, f.factory);
  return info;
}

const StatusChannel* ControllerModel::Channel(std::string_view key) const {
  for (const StatusChannel& c : channels_)
    if (key == c.key) return &c;
  return nullptr;
}

const StatusFlag* ControllerModel::Flag(std::string_view key) const {
  for (const StatusFlag& f : flags_)
    if (key == f.key) return &f;
  return nullptr;
}

int RawValue(const ParamRow& row, std::span<const std::uint8_t> info) {
  const auto at = std::size_t(row.infoOffset);
  // An offset past the span reads as 0 instead of reading out of bounds.
  if (row.width == FieldWidth::Byte) return at < info.size() ? info[at] : 0;
  return at + 1 < info.size() ? Word(info, at) : 0;
}

void PutRaw(const ParamRow& row, std::span<std::uint8_t> info, int raw) {
  const auto at = std::size_t(row.infoOffset);
  // The high byte goes first: 300 is written as 0x01 0x2C. A field that does not fit the span is
  // left unwritten.
  if (row.width == FieldWidth::Word) {
    if (at + 1 < info.size()) {
      info[at] = std::uint8_t(raw >> 8 & 0xFF);
      info[at + 1] = std::uint8_t(raw & 0xFF);
    }
  } else if (at < info.size()) {
    info[at] = std::uint8_t(raw);
  }
}

double DecodeRaw(const ParamRow& row, int raw) {
  // Integer division truncates and ignores scaleDen: raw 25 with scaleNum 10 gives 2, whereas the
  // other path with scaleDen 1 gives 2.5.
  if (row.decoding == Decoding::IntegerDivision) return double(raw / row.scaleNum);
  return double(raw) * row.scaleDen / row.scaleNum;
}

// Always the scaled value, whatever the row's decoding.
double ExactValue(const ParamRow& row, int raw) { return double(raw) * row.scaleDen / row.scaleNum; }

std::optional<int> EncodeValue(const ParamRow& row, double value) {
  if (row.role != FieldRole::Value) {
    // A code is a whole number of one byte; 1.5 is no option.
    if (!(value >= 0 && value <= FieldMax(row)) || std::trunc(value) != value) return std::nullopt;
    return int(value);
  }
  // Truncates toward zero: with scaleNum 10 and scaleDen 1, 2.57 becomes 25.
  const double wire = std::trunc(value * row.scaleNum / row.scaleDen);
  if (!std::isfinite(wire) || wire < 0 || wire > FieldMax(row)) return std::nullopt;
  return int(wire);
}

double DisplayMax(const ParamRow& row) { return double(FieldMax(row)) * row.scaleDen / row.scaleNum; }

int ChannelRaw(const StatusChannel& c, std::span<const std::uint8_t> info) {
  const auto at = std::size_t(c.offset);
  if (c.width == FieldWidth::Byte) {
    if (at >= info.size()) return 0;
    // A signed byte 0xFF reads as -1.
    return c.isSigned ? int(std::int8_t(info[at])) : int(info[at]);
  }
  if (at + 1 >= info.size()) return 0;
  const std::uint16_t w = Word(info, at);
  return c.isSigned ? int(std::int16_t(w)) : int(w);
}

std::optional<double> ChannelValue(const StatusChannel& c, std::span<const std::uint8_t> info) {
  const int raw = ChannelRaw(c, info);
  // On a markable channel, a raw 0x7FFF yields no value. Otherwise raw 235 with perUnit 10 gives
  // 23.5.
  if (c.markable && raw == 0x7FFF) return std::nullopt;
  return raw / double(c.perUnit);
}

bool FlagSet(const StatusFlag& f, std::span<const std::uint8_t> info) {
  const auto at = std::size_t(f.offset);
  if (at >= info.size()) return false;
  // A zero mask tests the whole byte for being nonzero.
  return f.mask ? (info[at] & f.mask) != 0 : info[at] != 0;
}

}  // namespace zepra
