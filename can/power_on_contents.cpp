#include "can/power_on_contents.h"

#include "can/can_registers.h"

namespace can {
namespace {

// splitmix64: small, and the same bytes on every platform.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void FillPowerOnContents(std::span<uint8_t> memory, uint64_t seed) {
  uint64_t state = seed;
  auto fill = [&](uint32_t from, uint32_t to) {
    for (uint32_t address = from; address < to; ++address) {
      memory[address] = static_cast<uint8_t>(Next(state) >> 56);
    }
  };
  fill(kFilterBase, kMaskEnd);
  for (uint32_t buffer : kTxBuffers) fill(buffer + kBufferIdentifier, buffer + kBufferSize);
  for (uint32_t buffer : kRxBuffers) fill(buffer + kBufferIdentifier, buffer + kBufferSize);
}

}  // namespace can
