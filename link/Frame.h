// Frame codec: layout, length and sum checks, response validation, command table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/ControllerModel.h"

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

// The standard controller's commands; a link serving another model passes it.
const Command& CommandInfo(Cmd cmd);
std::span<const Command> CommandTable();
inline int RequestFrameLength(Cmd cmd) { return int(kFrameOverhead + CommandInfo(cmd).requestInfo); }
inline int ResponseFrameLength(Cmd cmd) { return int(kFrameOverhead + CommandInfo(cmd).responseInfo); }

// LENGTH word: LCHKSUM in bits 15..12, LENID in bits 11..0.
std::uint16_t LengthField(std::uint16_t lenid);

// Two's complement of the byte sum over VER .. last INFO byte.
std::uint16_t FrameChecksum(std::span<const std::uint8_t> frame, std::uint16_t lenid);

// The eight checks in order: the number (1..8) of the first that fails, 0
// when the response is valid. Buffers too short for the lengths given fail.
int ResponseCheck(std::span<const std::uint8_t> request, int requestLen, std::span<const std::uint8_t> response,
                  int expectedLen);
inline bool ValidateResponse(std::span<const std::uint8_t> request, int requestLen,
                             std::span<const std::uint8_t> response, int expectedLen) {
  return ResponseCheck(request, requestLen, response, expectedLen) == 0;
}

// Whether the data bytes of an input report hold a valid answer to `request`
// (a whole request report buffer) at any offset, as a reader of any command
// of `model` would accept it.
bool HoldsAnswer(const ControllerModel& model, const ReportBuffer& request, std::span<const std::uint8_t> data);
inline bool HoldsAnswer(const ReportBuffer& request, std::span<const std::uint8_t> data) {
  return HoldsAnswer(StandardModel(), request, data);
}

// A complete request in a report buffer: 00 81, header, INFO, CHKSUM, EOI,
// zero to the end. `info` must hold the command's request INFO length.
ReportBuffer BuildRequest(const ControllerModel& model, Cmd cmd, std::span<const std::uint8_t> info = {});
inline ReportBuffer BuildRequest(Cmd cmd, std::span<const std::uint8_t> info = {}) {
  return BuildRequest(StandardModel(), cmd, info);
}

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
