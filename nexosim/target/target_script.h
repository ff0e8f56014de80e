// target_script.h: the gpsim script that puts a PIC18F458 with the bench's CAN module model and
// flash dump on a bus: for nexosim --target-firmware and the boot loader's own tests.
#ifndef NEXOSIM_TARGET_TARGET_SCRIPT_H_
#define NEXOSIM_TARGET_TARGET_SCRIPT_H_

#include <cstdint>
#include <string>

namespace nexosim::target {

struct TargetScript {
  std::string modules;      // the bench's gpsim module library
  std::string can_options;  // nexosim's CAN options for the model (paths without blanks)
  int peer_fd = -1;         // the socket to nexosim's bus (bus_peer.h); -1: none
  std::string flash_file;   // program memory written here as Intel HEX at exit; empty: none
  uint32_t flash_from = 0x200;
};

// The script up to, not including, its first `run`.
std::string FormatTargetScript(const TargetScript& script);

}  // namespace nexosim::target

#endif  // NEXOSIM_TARGET_TARGET_SCRIPT_H_
