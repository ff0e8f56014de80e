#include "nexosim/bus/can_options.h"

#include <charconv>

#include "can/can_frame.h"

namespace nexosim::bus {
namespace {

constexpr uint64_t kMaxOscHz = 1'000'000'000;

bool ParseInteger(std::string_view text, int64_t* value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      magnitude > (uint64_t{1} << 62)) {
    return false;
  }
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

OptionResult Bad(std::string* error, std::string_view name, std::string_view value,
                 std::string_view expected) {
  *error = std::string(name) + ": \"" + std::string(value) + "\" is not " + std::string(expected);
  return OptionResult::kError;
}

OptionResult ParseIdentifier(std::string_view name, std::string_view value, uint32_t* id,
                             std::string* error) {
  int64_t number = 0;
  if (!ParseInteger(value, &number) || number < INT32_MIN || number > UINT32_MAX) {
    return Bad(error, name, value, "a 32-bit identifier");
  }
  *id = static_cast<uint32_t>(number) & can::kExtendedIdMask;
  return OptionResult::kTaken;
}

}  // namespace

const char kCanOptionsUsage[] =
    "  --osc-hz HZ        CAN module oscillator (default 20000000: 250 kbit/s with the default "
    "timing)\n"
    "  --log FILE         write every frame on the bus to FILE, candump log format\n"
    "  --inject FILE      other nodes send the frames of FILE (candump log format)\n"
    "  --boot-control ID  boot target's control identifier, extended (default 4)\n"
    "  --boot-data ID     boot target's data identifier, extended (default 5)\n"
    "  --boot-code CODE   boot target's control code, 0 to 255 (default 28)\n"
    "  --image FILE       write what the boot target received to FILE, Intel HEX\n"
    "  --verdict-id ID    the boot target answers the end command with its verdict on ID\n"
    "                     (extended)\n"
    "  --expect-complete  exit 0 only if the download ended with a good checksum and no\n"
    "                     malformed frame\n"
    "  --no-ack           no node acknowledges: transmit requests never clear\n"
    "  --no-ack-after N   the bus stalls after N frames of the module\n";

bool CanOptionTakesValue(std::string_view name) {
  return name == "--osc-hz" || name == "--log" || name == "--inject" || name == "--image" ||
         name == "--boot-control" || name == "--boot-data" || name == "--boot-code" ||
         name == "--no-ack-after" || name == "--verdict-id";
}

OptionResult ParseCanOption(std::string_view name, std::string_view value, CanOptions* options,
                            std::string* error) {
  int64_t number = 0;
  if (name == "--osc-hz") {
    if (!ParseInteger(value, &number) || number < 1 || static_cast<uint64_t>(number) > kMaxOscHz) {
      return Bad(error, name, value, "a frequency from 1 to 1000000000 Hz");
    }
    options->osc_hz = static_cast<uint64_t>(number);
  } else if (name == "--log" || name == "--inject" || name == "--image") {
    if (value.empty()) return Bad(error, name, value, "a file name");
    std::string& path = name == "--log"      ? options->log_path
                        : name == "--inject" ? options->inject_path
                                             : options->image_path;
    path = std::string(value);
  } else if (name == "--boot-control") {
    return ParseIdentifier(name, value, &options->boot_control_id, error);
  } else if (name == "--boot-data") {
    return ParseIdentifier(name, value, &options->boot_data_id, error);
  } else if (name == "--verdict-id") {
    uint32_t id = 0;
    const OptionResult result = ParseIdentifier(name, value, &id, error);
    if (result == OptionResult::kTaken) options->verdict_id = id;
    return result;
  } else if (name == "--boot-code") {
    if (!ParseInteger(value, &number) || number < 0 || number > 255) {
      return Bad(error, name, value, "a code from 0 to 255");
    }
    options->boot_code = static_cast<uint8_t>(number);
  } else if (name == "--expect-complete") {
    options->expect_complete = true;
  } else if (name == "--no-ack") {
    options->ack_limit = 0;
  } else if (name == "--no-ack-after") {
    if (!ParseInteger(value, &number) || number < 0) {
      return Bad(error, name, value, "a frame count of 0 or more");
    }
    options->ack_limit = static_cast<uint64_t>(number);
  } else {
    return OptionResult::kNotCanOption;
  }
  return OptionResult::kTaken;
}

}  // namespace nexosim::bus
