// Fuzz target: Exchange with a device whose every report (and every failure) the fuzzer chooses.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "link/HidLink.h"

using namespace zepra;

namespace {

// Every answer HidLink gets from this device is drawn from the one shared provider, so the order
// in which the link calls these methods decides which input bytes each call uses. Once the input
// is used up, each ranged draw returns its lowest value: Open and Write then fail, Attributes
// gives nullopt and Read reports a timeout.
class FuzzedDevice final : public ReportDevice {
 public:
  explicit FuzzedDevice(FuzzedDataProvider& in) : in_(in) {}
  std::vector<DeviceEntry> Enumerate(std::uint16_t v, std::uint16_t p) override {
    if (in_.ConsumeBool()) return {};
    return {{"fuzz", v, p, {}}};
  }
  // Succeeds for 15 of 16 drawn values; the result is kept so IsOpen reports it until Close.
  bool Open(const std::string&) override { return open_ = in_.ConsumeIntegralInRange(0, 15) != 0; }
  bool IsOpen() const override { return open_; }
  std::optional<DeviceAttributes> Attributes() override {
    // Fails for 1 of 16 drawn values; otherwise gives the StandardModel's vendor and product ids.
    if (in_.ConsumeIntegralInRange(0, 15) == 0) return std::nullopt;
    return DeviceAttributes{StandardModel().VendorId(), StandardModel().ProductId()};
  }
  ReportLengths Lengths() override {
    ReportLengths l;
    // One time in 8 the lengths become any 16-bit values, 0 included; otherwise the
    // default-constructed lengths stand.
    if (in_.ConsumeIntegralInRange(0, 7) == 0) {
      l.input = in_.ConsumeIntegral<std::uint16_t>();
      l.output = in_.ConsumeIntegral<std::uint16_t>();
    }
    return l;
  }
  bool Write(std::span<const std::uint8_t>) override { return in_.ConsumeIntegralInRange(0, 31) != 0; }
  int Read(std::span<std::uint8_t> report, int) override {
    switch (in_.ConsumeIntegralInRange(0, 7)) {
      case 0: return 0;   // timeout
      case 1: return -1;  // lost
      default: {
        // The count is capped at report.size(), and ConsumeBytes may give fewer bytes when the
        // input runs short, so the copy stays inside report and the return value is the number of
        // bytes actually copied.
        const std::vector<std::uint8_t> bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, report.size()));
        std::copy(bytes.begin(), bytes.end(), report.begin());
        return int(bytes.size());
      }
    }
  }
  void Close() override { open_ = false; }

 private:
  FuzzedDataProvider& in_;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzedDevice device(in);
  HidLink link(device, 0);
  const auto table = CommandTable();
  for (int round = 0; round < 4 && in.remaining_bytes() > 0; ++round) {
    // The same index picks the table row and the Cmd, so the request info length and the frame
    // lengths all belong to one command.
    const auto index = in.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1);
    const Cmd cmd = Cmd(index);
    const ExchangeMode mode = ExchangeMode(in.ConsumeIntegralInRange(0, 2));
    std::vector<std::uint8_t> info = in.ConsumeBytes<std::uint8_t>(table[index].requestInfo);
    // Pads with zeros when the input ran short, so BuildRequest always gets exactly requestInfo
    // bytes.
    info.resize(table[index].requestInfo);
    const ReportBuffer request = BuildRequest(cmd, info);
    // The buffer can be anywhere from 0 to 80 bytes, shorter or longer than the command's response
    // frame.
    std::vector<std::uint8_t> response(in.ConsumeIntegralInRange<std::size_t>(0, 80));
    link.Exchange(request, RequestFrameLength(cmd), response, ResponseFrameLength(cmd), mode,
                  in.ConsumeIntegralInRange(1, 12));
  }
  return 0;
}
