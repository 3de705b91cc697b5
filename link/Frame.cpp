/*
 * Encodes and checks the controller's frames: a header, a LENGTH word of LENID plus its nibble
 * checksum, INFO, a 16-bit sum and EOI. Requests sit in a report buffer after the bytes 00 81,
 * while responses are checked from their SOI.
 */
#include "link/Frame.h"

#include <algorithm>

namespace zepra {

const Command& CommandInfo(Cmd cmd) { return StandardModel().CommandOf(cmd); }

std::span<const Command> CommandTable() { return StandardModel().Commands(); }

std::uint16_t LengthField(std::uint16_t lenid) {
  lenid &= 0x0FFF;
  // The four-bit check makes the three LENID nibbles plus itself sum to 0 mod 16: LENID 0x012 sums
  // to 3, so the check is 13 and the word is 0xD012.
  const unsigned sum = (lenid >> 8 & 0xF) + (lenid >> 4 & 0xF) + (lenid & 0xF);
  const unsigned lchk = (16 - sum % 16) % 16;
  return std::uint16_t(lchk << 12 | lenid);
}

std::uint16_t FrameChecksum(std::span<const std::uint8_t> frame, std::uint16_t lenid) {
  const std::size_t end = std::min<std::size_t>(frame.size(), std::size_t(INFO) + lenid);
  // Sums VER through the last INFO byte, stopping at the buffer's end, and returns the two's
  // complement of the low 16 bits: a sum of 0x1234 gives 0xEDCC.
  unsigned sum = 0;
  for (std::size_t i = VER; i < end; ++i) sum += frame[i];
  return std::uint16_t((0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

int ResponseCheck(std::span<const std::uint8_t> request, int requestLen, std::span<const std::uint8_t> response,
                  int expectedLen) {
  // A byte that lies outside its buffer compares unequal to everything, so
  // short buffers and odd lengths fail the check that needs the byte instead
  // of reading past the end.
  const auto req = [&](long k) -> int {
    // The request is a whole report, so its frame starts at kFrameOffset, while the response is
    // indexed from SOI. The distinct sentinels -1 and -2 keep two absent bytes from matching.
    const long i = k + long(kFrameOffset);
    return k >= 0 && std::size_t(i) < request.size() ? request[std::size_t(i)] : -1;
  };
  const auto resp = [&](long k) -> int {
    return k >= 0 && std::size_t(k) < response.size() ? response[std::size_t(k)] : -2;
  };
  const long m = expectedLen;
  const long n = requestLen;

  if (resp(SOI) != req(SOI)) return 1;
  if (resp(VER) != req(VER)) return 2;
  if (resp(ADR) != req(ADR)) return 3;
  if (resp(CID1) != req(CID1)) return 4;
  // Compares the final byte of each frame, which is EOI in a well-formed one.
  if (resp(m - 1) != req(n - 1)) return 5;
  // Check 6 needs both LENGTH bytes, and the upper nibble must equal the recomputed nibble
  // checksum.
  if (response.size() <= LENGTH + 1) return 6;
  const std::uint16_t lenid = std::uint16_t((response[LENGTH] & 0x0F) << 8 | response[LENGTH + 1]);
  if (LengthField(lenid) >> 12 != response[LENGTH] >> 4) return 6;
  if (lenid != m - long(kFrameOverhead)) return 7;
  // Checks 5 and 7 passed, so 9 <= m <= response.size().
  if (FrameChecksum(response, lenid) != ReadWord(&response[std::size_t(m - 3)])) return 8;
  return 0;
}

bool HoldsAnswer(const ControllerModel& model, const ReportBuffer& request, std::span<const std::uint8_t> data) {
  const std::uint8_t* f = request.data() + kFrameOffset;
  const auto cmd = model.CommandByCid(f[CID1]);
  if (!cmd || f[SOI] != kSOI) return false;
  // The request's own LENID, not the model's table, sets the request length used in the check.
  const int requestLen = int(kFrameOverhead + (ReadWord(f + LENGTH) & 0x0FFF));
  const int expected = model.ResponseFrameLength(*cmd);
  // Tries each SOI byte from which a whole expected-length frame still fits; data shorter than
  // that frame gives false.
  for (std::size_t i = 0; i + std::size_t(expected) <= data.size(); ++i)
    if (data[i] == kSOI && ValidateResponse(request, requestLen, data.subspan(i), expected)) return true;
  return false;
}

ReportBuffer BuildRequest(const ControllerModel& model, Cmd cmd, std::span<const std::uint8_t> info) {
  const Command& c = model.CommandOf(cmd);
  ReportBuffer buf{};
  buf[0] = 0x00;
  buf[1] = kCommandByte;
  std::uint8_t* f = buf.data() + kFrameOffset;
  f[SOI] = kSOI;
  f[VER] = 0x00;
  f[ADR] = 0x00;
  f[CID1] = c.cid1;
  WriteWord(f + LENGTH, LengthField(c.requestInfo));
  // Extra info bytes are dropped, and short info leaves the rest of INFO zero from buf{}.
  const std::size_t count = std::min<std::size_t>(info.size(), c.requestInfo);
  std::copy_n(info.begin(), count, f + INFO);
  SealRequest(buf);
  return buf;
}

void SealRequest(ReportBuffer& request) {
  std::span<std::uint8_t> f(request.data() + kFrameOffset, request.size() - kFrameOffset);
  const std::uint16_t lenid = std::uint16_t((f[4] & 0x0F) << 8 | f[5]);
  // CHKSUM's two bytes and EOI must fit after INFO; otherwise the report is left unsealed.
  if (std::size_t(INFO) + lenid + 3 > f.size()) return;  // cannot fit in one report
  WriteWord(&f[INFO + lenid], FrameChecksum(f, lenid));
  f[INFO + lenid + 2] = kEOI;
}

std::size_t BuildResponseFrame(std::uint8_t cid1, std::span<const std::uint8_t> info,
                               std::span<std::uint8_t> out) {
  const std::size_t len = kFrameOverhead + info.size();
  // Returns 0 and writes nothing when out is too short.
  if (out.size() < len) return 0;
  out[SOI] = kSOI;
  out[VER] = 0x00;
  out[ADR] = 0x00;
  out[CID1] = cid1;
  WriteWord(&out[LENGTH], LengthField(std::uint16_t(info.size())));
  std::copy(info.begin(), info.end(), out.begin() + INFO);
  WriteWord(&out[INFO + info.size()], FrameChecksum(out, std::uint16_t(info.size())));
  out[INFO + info.size() + 2] = kEOI;
  return len;
}

}  // namespace zepra
