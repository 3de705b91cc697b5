// One controller model described once: USB ids, commands, parameter groups with their fields, status channels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zepra {

// What a command does; the model gives each its CID1 and INFO lengths.
enum class Cmd {
  StatusRead,
  ControllerRead, ControllerWrite, ControllerRestore,
  MotorRead, MotorWrite, MotorRestore,
  AcceleratorRead, AcceleratorWrite, AcceleratorRestore,
  ReviseRead, ReviseRestore,
  BatteryRead, BatteryWrite, BatteryRestore,
  StartRead, StartWrite, StartRestore,
  TestRead, TestWrite,
};
constexpr int kCommandCount = int(Cmd::TestWrite) + 1;

struct Command {
  const char* name;
  std::uint8_t cid1;
  std::uint16_t requestInfo;   // INFO bytes of the request
  std::uint16_t responseInfo;  // INFO bytes of the response
};

enum class FieldWidth { Byte, Word };

enum class Decoding {
  FloatDivision,    // raw x den / num, keeping fractions (raw / 10.0, raw x 3 / 2)
  IntegerDivision,  // raw div num, dropping the remainder (raw div 328)
};

enum class FieldRole {
  Value,     // a number the technician edits
  Option,    // a byte-wide code with named choices
  ReadOnly,  // shown and compared, never written from a file (the firmware version)
  Spare,     // carried as it is; whatever comes back is no difference
};

// One named option code of an Option field.
struct CodeName {
  int code;
  const char* text;
};

// One field of a parameter group: where it sits in INFO, how it is scaled,
// what it accepts, what it is called and how the pages' controls know it.
struct ParamRow {
  const char* key;  // stable name in files and on the command line
  FieldRole role;
  int infoOffset;
  FieldWidth width;
  int scaleNum;  // wire = truncate(display x scaleNum / scaleDen)
  int scaleDen;
  Decoding decoding;
  int spinStep;  // display value = spin position x step
  int spinLow;
  int spinHigh;
  int editId;  // the control that shows the field on its page; 0 for none
  int spinId;  // 0: a shown value without a spin (kept while the page holds no data)
  const char* label;
  const char* unit;  // the one answer for the field's unit: Help, files and typed text; "" for a plain number
  int factory;       // raw value as the controller leaves the factory
  int helpRow;       // row of the Help page that explains it; -1 for none
  const char* note;  // our own explanation where the Help page has none, or nullptr
  std::span<const CodeName> codes = {};
};

// A parameter group: its commands, its fields in INFO order, and the value
// fields (`rows`) that pages show as edits.
struct ParamGroup {
  const char* key;   // "controller"
  const char* name;  // its tab's title, for questions and messages
  Cmd read;
  std::optional<Cmd> write;
  Cmd restore;
  int firstEditId;
  int writeAttempts;
  std::span<const ParamRow> fields;  // every field, INFO order
  std::span<const ParamRow> rows;    // the Value fields, INFO order
  int infoSize = 0;                  // bytes of the read answer's INFO

  const ParamRow* Field(std::string_view key) const;
  const ParamRow* FieldAt(int infoOffset) const;
};

// A number in the status answer.
struct StatusChannel {
  const char* key;
  const char* label;
  const char* unit;
  int offset;
  FieldWidth width;
  bool isSigned;
  int perUnit;        // counts per unit (10: tenths)
  bool markable;      // 0x7FFF means "not available"
  int recordOffset;   // where a SampleRecord keeps its word; -1 when it is not recorded
};

// A switch or fault bit of the status answer.
struct StatusFlag {
  const char* key;
  const char* label;  // the fault's words, or the switch's name
  int offset;
  std::uint8_t mask;  // 0: any non-zero byte
  bool fault;
};

// The whole description, as written down by a model's file.
struct ModelDescription {
  const char* name;
  std::uint16_t vendorId;
  std::uint16_t productId;
  std::span<const Command> commands;  // one per Cmd, in Cmd order; group lengths are derived
  struct Group {
    const char* key;
    const char* name;
    Cmd read;
    std::optional<Cmd> write;
    Cmd restore;
    int firstEditId;
    int writeAttempts;
    std::span<const ParamRow> fields;
  };
  std::span<const Group> groups;
  int statusInfoSize;
  std::span<const StatusChannel> channels;
  std::span<const StatusFlag> flags;
};

// A model made from its description: lengths derived, the description checked.
// Groups keep their addresses for the model's life.
class ControllerModel {
 public:
  // Throws std::logic_error naming what is inconsistent (overlapping fields,
  // a duplicate key, a field beyond its group, a missing command).
  explicit ControllerModel(const ModelDescription& description);
  ControllerModel(const ControllerModel&) = delete;
  ControllerModel& operator=(const ControllerModel&) = delete;

  const char* Name() const { return name_; }
  std::uint16_t VendorId() const { return vendorId_; }
  std::uint16_t ProductId() const { return productId_; }

  const Command& CommandOf(Cmd cmd) const { return commands_[std::size_t(cmd)]; }
  std::span<const Command> Commands() const { return commands_; }
  std::optional<Cmd> CommandByCid(std::uint8_t cid1) const;
  int RequestFrameLength(Cmd cmd) const;
  int ResponseFrameLength(Cmd cmd) const;

  std::span<const ParamGroup> Groups() const { return groups_; }
  const ParamGroup* Group(std::string_view key) const;
  // The group read, written or restored by `cmd`; null for none.
  const ParamGroup* GroupOf(Cmd cmd) const;
  // INFO of a group as the controller leaves the factory.
  std::vector<std::uint8_t> FactoryImage(const ParamGroup& group) const;

  int StatusInfoSize() const { return statusInfoSize_; }
  std::span<const StatusChannel> Channels() const { return channels_; }
  const StatusChannel* Channel(std::string_view key) const;
  std::span<const StatusFlag> Flags() const { return flags_; }
  const StatusFlag* Flag(std::string_view key) const;

 private:
  const char* name_;
  std::uint16_t vendorId_;
  std::uint16_t productId_;
  std::vector<Command> commands_;
  std::vector<std::vector<ParamRow>> rows_;  // each group's Value fields
  std::vector<ParamGroup> groups_;
  int statusInfoSize_;
  std::span<const StatusChannel> channels_;
  std::span<const StatusFlag> flags_;
};

// The controller this program serves.
const ModelDescription& StandardModelDescription();
const ControllerModel& StandardModel();

// Field arithmetic, the same for every model.
inline int FieldMax(const ParamRow& row) { return row.width == FieldWidth::Byte ? 255 : 65535; }
inline int FieldBytes(const ParamRow& row) { return row.width == FieldWidth::Byte ? 1 : 2; }
// Unsigned field value at the field's INFO offset; 0 beyond the INFO.
int RawValue(const ParamRow& row, std::span<const std::uint8_t> info);
// Lays a raw value into INFO (high byte first); nothing beyond the INFO.
void PutRaw(const ParamRow& row, std::span<std::uint8_t> info, int raw);
// Value in display units of a raw field value.
double DecodeRaw(const ParamRow& row, int raw);
// The exact display value of a raw value, fractions kept whatever the decoding,
// so two raw values never read alike.
double ExactValue(const ParamRow& row, int raw);
// Wire value of a display value: scaled and truncated toward zero; nullopt
// when the field cannot carry it (negative, too large, not finite, or a code
// that is no whole byte).
std::optional<int> EncodeValue(const ParamRow& row, double value);
// Largest display value the field carries.
double DisplayMax(const ParamRow& row);

// A channel's value in its unit; nullopt when the controller marks it not available.
std::optional<double> ChannelValue(const StatusChannel& c, std::span<const std::uint8_t> info);
// The raw word or byte of a channel, signed when the channel is.
int ChannelRaw(const StatusChannel& c, std::span<const std::uint8_t> info);
bool FlagSet(const StatusFlag& f, std::span<const std::uint8_t> info);

}  // namespace zepra
