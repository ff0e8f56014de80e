#include "nexosim/firmware_reach.h"

#include <algorithm>
#include <array>

namespace nexosim {
namespace {

constexpr uint32_t kHostRamStart = 0x400;
constexpr uint32_t kSpecialStart = 0xF80;
// PORTA, PORTB, PORTD, PORTE; LATA, LATB, LATD, LATE; TRISA, TRISB, TRISD, TRISE.
constexpr std::array<uint32_t, 12> kPortRegisters = {0xF80, 0xF81, 0xF83, 0xF84, 0xF89, 0xF8A,
                                                     0xF8C, 0xF8D, 0xF92, 0xF93, 0xF95, 0xF96};

bool ByteReachable(uint32_t address) {
  if (address < kHostRamStart) return false;
  if (address < kSpecialStart) return true;
  return std::find(kPortRegisters.begin(), kPortRegisters.end(), address) != kPortRegisters.end();
}

}  // namespace

bool FirmwareReach::Reachable(uint32_t address, size_t size) {
  if (address >= can::kDataMemorySize || size > can::kDataMemorySize - address) return false;
  for (size_t i = 0; i < size; ++i) {
    if (!ByteReachable(address + static_cast<uint32_t>(i))) return false;
  }
  return true;
}

bool FirmwareReach::Read(uint32_t address, std::span<uint8_t> out) {
  return Reachable(address, out.size()) && memory_.Read(address, out);
}

bool FirmwareReach::Write(uint32_t address, std::span<const uint8_t> data) {
  return Reachable(address, data.size()) && memory_.Write(address, data);
}

}  // namespace nexosim
