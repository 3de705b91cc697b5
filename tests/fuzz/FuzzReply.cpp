// Fuzz target: a status reply as the poller meets it, found, validated and decoded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/screen/StatusWords.h"
#include "core/session/StatusPoller.h"
#include "link/Frame.h"

using namespace zepra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ReportBuffer request = BuildRequest(Cmd::StatusRead);
  std::array<std::uint8_t, kReportDataSize> received{};
  std::memcpy(received.data(), data, std::min(size, received.size()));
  const StatusFrame frame = FindStatusFrame(received);
  if (ValidateResponse(request, RequestFrameLength(Cmd::StatusRead), frame, kStatusFrameSize)) {
    TelemetrySample s;
    // The wheel and ratio come from the tail of the input, zeros and odd values included.
    const double wheel = size > 64 ? data[64] / 10.0 : 50.0;
    const double ratio = size > 65 ? (data[65] - 128) / 10.0 : 10.25;
    DecodeStatus(std::span<const std::uint8_t, kStatusInfoSize>(frame.data() + INFO, kStatusInfoSize), wheel, ratio, s);
  }
  // Any command's answer, validated against its own request and length.
  if (size > 0) {
    const auto table = CommandTable();
    const Command& c = table[data[0] % table.size()];
    const Cmd cmd = Cmd(std::size_t(data[0] % table.size()));
    std::vector<std::uint8_t> info(c.requestInfo, 0);
    const ReportBuffer req = BuildRequest(cmd, info);
    ValidateResponse(std::span<const std::uint8_t>(req).subspan(kFrameOffset), RequestFrameLength(cmd),
                     std::span<const std::uint8_t>(data, size), ResponseFrameLength(cmd));
  }
  return 0;
}
