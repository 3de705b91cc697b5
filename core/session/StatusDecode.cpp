/*
 * Decodes one status info block into a reading: each of the model's channels, then each flag, in
 * the model's order.
 */
#include "core/session/StatusDecode.h"

namespace zepra {

StatusReading ReadChannels(const ControllerModel& model, std::span<const std::uint8_t> info) {
  StatusReading r;
  for (const StatusChannel& c : model.Channels()) r.channels.push_back(ChannelValue(c, info));
  for (const StatusFlag& f : model.Flags()) r.flags.push_back(FlagSet(f, info));
  return r;
}

}  // namespace zepra
