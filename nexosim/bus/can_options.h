// can_options.h: nexosim's options for the CAN side, and their command-line parsing.
#ifndef NEXOSIM_BUS_CAN_OPTIONS_H_
#define NEXOSIM_BUS_CAN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nexosim/bus/simulated_bus.h"

namespace nexosim::bus {

struct CanOptions {
  uint64_t osc_hz = can::kDefaultOscHz;  // --osc-hz, 1 Hz to 1 GHz
  std::string log_path;                  // --log: candump log of every bus frame; empty: none
  std::string inject_path;               // --inject: candump log of frames other nodes send
  std::string image_path;                // --image: Intel HEX of what the target received
  uint32_t boot_control_id = 4;          // --boot-control, extended identifier
  uint32_t boot_data_id = 5;             // --boot-data, extended identifier
  uint8_t boot_code = 28;                // --boot-code
  std::optional<uint32_t> verdict_id;    // --verdict-id: the target answers the end command
  bool expect_complete = false;          // --expect-complete
  std::optional<uint64_t> ack_limit;     // --no-ack (0), --no-ack-after N
};

enum class OptionResult { kNotCanOption, kTaken, kError };

// Whether `name` (such as "--log") is a CAN option that takes a value.
bool CanOptionTakesValue(std::string_view name);

// Applies one option; `value` is ignored for options without a value. Numbers are decimal or
// hexadecimal with "0x". Identifiers may be given as the settings hold them (32-bit signed) and
// keep their low 29 bits, as the component packs them.
OptionResult ParseCanOption(std::string_view name, std::string_view value, CanOptions* options,
                            std::string* error);

// Lines for nexosim's usage text, one per option.
extern const char kCanOptionsUsage[];

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_CAN_OPTIONS_H_
