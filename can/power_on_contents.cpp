#include "can/power_on_contents.h"

#include "can/can_registers.h"
#include "can/splitmix64.h"

namespace can {

void FillPowerOnContents(std::span<uint8_t> memory, uint64_t seed) {
  uint64_t state = seed;
  auto fill = [&](uint32_t from, uint32_t to) {
    for (uint32_t address = from; address < to; ++address) {
      memory[address] = static_cast<uint8_t>(SplitMix64(state) >> 56);
    }
  };
  fill(kFilterBase, kMaskEnd);
  for (uint32_t buffer : kTxBuffers) fill(buffer + kBufferIdentifier, buffer + kBufferSize);
  for (uint32_t buffer : kRxBuffers) fill(buffer + kBufferIdentifier, buffer + kBufferSize);
}

}  // namespace can
