// options.h: the command line of nexosim (docs/simulator.md describes every option).
#ifndef NEXOSIM_OPTIONS_H_
#define NEXOSIM_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nexosim/adapter/slcan_adapter.h"
#include "nexosim/bus/can_options.h"
#include "nexosim/device_link.h"
#include "nexosim/faulty_line.h"

namespace nexosim {

struct SimOptions {
  std::string port;               // serve this terminal device; empty: create a pseudo-terminal
  int32_t port_bit_rate = 57600;  // bits per second, for --port
  std::string link;               // also make a symbolic link here to the port
  uint64_t seed = 1;
  LineFaults to_device;  // faults of the bytes from the host ("-in" options)
  LineFaults to_host;    // faults of the bytes to the host ("-out" options)
  DeviceFaults device;
  std::string exec_log;  // empty: none
  bool exit_on_close = false;
  bool pace = false;
  // Refuse what the PIC18 firmware refuses: its own RAM and special function registers.
  bool firmware_map = false;
  bus::CanOptions can;  // the CAN module, the bus and its boot target
  // Serve the serial-line CAN adapter protocol instead of the interface device's wire protocol.
  bool slcan = false;
  adapter::Confirm slcan_confirm = adapter::Confirm::kLetter;
  std::optional<uint64_t> slcan_garbage_every;  // a garbage line before every Nth line out
  size_t slcan_queue = adapter::SlcanAdapter::kQueueFrames;  // frames the adapter holds
  bool slcan_first_of_burst = false;  // only the first command of what arrives at once
  // Put the boot target on this SocketCAN interface instead: no serial line, no module.
  std::string socketcan;
  // A PIC18F458 running this Intel HEX image in gpsim takes the boot target's place on the bus.
  std::string target_firmware;
  std::string target_flash;  // the target's flash from 0x200 on written here at the end
};

struct ParsedOptions {
  std::optional<SimOptions> options;  // none on an error, for --help or --version
  std::string error;                  // what was wrong, for standard error
  bool help = false;
  bool version = false;
};

// args: the arguments after the program name.
ParsedOptions ParseOptions(std::span<const std::string_view> args);

// The text of --help.
std::string_view Usage();

}  // namespace nexosim

#endif  // NEXOSIM_OPTIONS_H_
