// Frame codec: layout, length and sum checks, response validation, command table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zepra {

constexpr std::size_t kReportSize = 65;  // report id + 64 data bytes
constexpr std::size_t kReportDataSize = 64;
using ReportBuffer = std::array<std::uint8_t, kReportSize>;

constexpr std::uint8_t kSOI = 0x7E;
constexpr std::uint8_t kEOI = 0x0D;
constexpr std::uint8_t kCommandByte = 0x81;  // precedes every request frame
constexpr std::size_t kFrameOverhead = 9;    // frame length = 9 + LENID
constexpr std::size_t kFrameOffset = 2;      // request frame starts at report byte 2

// Frame field offsets, from SOI.
enum FrameOffset : std::size_t { SOI = 0, VER = 1, ADR = 2, CID1 = 3, LENGTH = 4, INFO = 6 };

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

struct Command {
  const char* name;
  std::uint8_t cid1;
  std::uint16_t requestInfo;   // INFO bytes of the request
  std::uint16_t responseInfo;  // INFO bytes of the response
};

const Command& CommandInfo(Cmd cmd);
std::span<const Command> CommandTable();
inline int RequestFrameLength(Cmd cmd) { return int(kFrameOverhead + CommandInfo(cmd).requestInfo); }
inline int ResponseFrameLength(Cmd cmd) { return int(kFrameOverhead + CommandInfo(cmd).responseInfo); }

// LENGTH word: LCHKSUM in bits 15..12, LENID in bits 11..0.
std::uint16_t LengthField(std::uint16_t lenid);

// Two's complement of the byte sum over VER .. last INFO byte.
std::uint16_t FrameChecksum(std::span<const std::uint8_t> frame, std::uint16_t lenid);

// The eight checks in order; on failure stores the check's number in
// LastValidationError. Buffers too short for the lengths given fail.
bool ValidateResponse(std::span<const std::uint8_t> request, int requestLen,
                      std::span<const std::uint8_t> response, int expectedLen);

// Whether the data bytes of an input report hold a valid answer to `request`
// (a whole request report buffer) at any offset, as a reader of any command
// would accept it. Leaves LastValidationError alone.
bool HoldsAnswer(const ReportBuffer& request, std::span<const std::uint8_t> data);

// Number (1..8) of the check that failed last; 0 before any failure.
int LastValidationError();

// A complete request in a report buffer: 00 81, header, INFO, CHKSUM, EOI,
// zero to the end. `info` must hold the command's request INFO length.
ReportBuffer BuildRequest(Cmd cmd, std::span<const std::uint8_t> info = {});

// Recomputes CHKSUM and EOI of a request whose header and INFO are in place.
void SealRequest(ReportBuffer& request);

// Lays a response frame (for the simulator and tests): header, INFO, sums.
// Returns the frame length written; `out` must hold 9 + info.size() bytes.
std::size_t BuildResponseFrame(std::uint8_t cid1, std::span<const std::uint8_t> info,
                               std::span<std::uint8_t> out);

inline std::uint16_t ReadWord(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline void WriteWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v & 0xFF);
}

}  // namespace zepra
