#include "nexosim/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace nexosim {
namespace {

constexpr std::string_view kUsage =
    "usage: nexosim [options]\n"
    "  --port PATH          serve this terminal device instead of a new pseudo-terminal\n"
    "  --bit-rate N         bit rate of --port (default 57600)\n"
    "  --link PATH          also make a symbolic link PATH to the port\n"
    "  --exec-log FILE      one line per executed request\n"
    "  --exit-on-close      exit when the host closes the port\n"
    "  --pace               each byte takes its line time at the host's bit rate\n"
    "  --firmware-map       refuse the addresses the PIC18 firmware keeps for itself\n"
    "  --seed N             seed of the line faults (default 1)\n"
    "  --drop-in R --damage-in R --duplicate-in R --delay-in R\n"
    "                       chance (0 to 1) per byte from the host of each fault\n"
    "  --drop-out R --damage-out R --duplicate-out R --delay-out R\n"
    "                       the same for the bytes to the host\n"
    "  --delay-ms MS        how much later a delayed byte arrives (default 100)\n"
    "  --forge-in R --forge-out R\n"
    "                       chance (0 to 1) per whole frame, from or to the host, that it is\n"
    "                       damaged and its CRC-16 and header check mended: a frame the\n"
    "                       protocol's first version would have taken\n"
    "  --line-latency-us N  each transfer, both ways, arrives N us after its last byte\n"
    "  --stop-after N       answer nothing after N requests\n"
    "  --close-after N      close the port when a request comes after N requests\n"
    "  --restart-after N    restart, without answering, after executing N requests\n"
    "  --restart-before N   restart just before request N arrives\n"
    "  --drop-answer N      do not send the answer to request N\n"
    "  --slcan              be a serial-line CAN adapter (ASCII commands) instead; requests\n"
    "                       are then its commands\n"
    "  --slcan-confirm z|cr confirm a frame with z or Z and CR (default z), or with CR alone\n"
    "  --slcan-garbage-every N\n"
    "                       send a garbage line before every Nth line to the host\n"
    "  --slcan-queue N      frames the adapter queues for the bus (1 to 64, default 8)\n"
    "  --slcan-first-of-burst\n"
    "                       execute only the first command of what arrives at once; the\n"
    "                       others are lost without an answer\n"
    "  --socketcan IFACE    put the boot target on this SocketCAN interface instead; only\n"
    "                       --log, --inject, --image, --expect-complete, --boot-*,\n"
    "                       --verdict-id and --target-* apply\n"
    "  --target-firmware FILE.hex\n"
    "                       put a PIC18F458 running this image in gpsim on the bus in place\n"
    "                       of the boot target (needs gpsim and the build tree's firmware\n"
    "                       bench; not with --inject or --verdict-id)\n"
    "  --target-flash OUT.hex\n"
    "                       at the end, write the target's flash from 0x200 on as Intel HEX\n";
constexpr std::string_view kHelpUsage =
    "  --help, -h           this text\n"
    "  --version, -V        the version\n";

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseChance(std::string_view text) {
  // from_chars for double is not in every standard library yet; strtod on a copy is.
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !(value >= 0 && value <= 1)) {
    return std::nullopt;
  }
  return value;
}

constexpr size_t kMaxSlcanQueue = 64;

// Sets the option from its value; false when the value is not valid.
using Setter = std::function<bool(SimOptions&, std::string_view)>;

struct OptionSpec {
  std::string_view name;
  bool takes_value;
  Setter set;
};

Setter Text(std::string SimOptions::*field) {
  return [field](SimOptions& o, std::string_view v) {
    o.*field = std::string(v);
    return !v.empty();
  };
}

Setter Chance(LineFaults SimOptions::*line, double LineFaults::*field) {
  return [line, field](SimOptions& o, std::string_view v) {
    auto chance = ParseChance(v);
    if (chance) (o.*line).*field = *chance;
    return chance.has_value();
  };
}

Setter Count(std::optional<uint64_t> DeviceFaults::*field) {
  return [field](SimOptions& o, std::string_view v) {
    auto count = ParseNumber<uint64_t>(v);
    if (count) o.device.*field = *count;
    return count.has_value();
  };
}

Setter Flag(bool SimOptions::*field) {
  return [field](SimOptions& o, std::string_view) { return o.*field = true; };
}

// The CAN side parses its own options.
OptionSpec Can(std::string_view name) {
  return {name, bus::CanOptionTakesValue(name), [name](SimOptions& o, std::string_view v) {
            std::string error;
            return bus::ParseCanOption(name, v, &o.can, &error) == bus::OptionResult::kTaken;
          }};
}

const OptionSpec kOptions[] = {
    {"--port", true, Text(&SimOptions::port)},
    {"--bit-rate", true,
     [](SimOptions& o, std::string_view v) {
       auto rate = ParseNumber<int32_t>(v);
       if (rate && *rate > 0) o.port_bit_rate = *rate;
       return rate && *rate > 0;
     }},
    {"--link", true, Text(&SimOptions::link)},
    {"--exec-log", true, Text(&SimOptions::exec_log)},
    {"--exit-on-close", false, Flag(&SimOptions::exit_on_close)},
    {"--pace", false, Flag(&SimOptions::pace)},
    {"--firmware-map", false, Flag(&SimOptions::firmware_map)},
    {"--seed", true,
     [](SimOptions& o, std::string_view v) {
       auto seed = ParseNumber<uint64_t>(v);
       if (seed) o.seed = *seed;
       return seed.has_value();
     }},
    {"--forge-in", true, Chance(&SimOptions::to_device, &LineFaults::forge)},
    {"--forge-out", true, Chance(&SimOptions::to_host, &LineFaults::forge)},
    {"--drop-in", true, Chance(&SimOptions::to_device, &LineFaults::drop)},
    {"--damage-in", true, Chance(&SimOptions::to_device, &LineFaults::damage)},
    {"--duplicate-in", true, Chance(&SimOptions::to_device, &LineFaults::duplicate)},
    {"--delay-in", true, Chance(&SimOptions::to_device, &LineFaults::delay)},
    {"--drop-out", true, Chance(&SimOptions::to_host, &LineFaults::drop)},
    {"--damage-out", true, Chance(&SimOptions::to_host, &LineFaults::damage)},
    {"--duplicate-out", true, Chance(&SimOptions::to_host, &LineFaults::duplicate)},
    {"--delay-out", true, Chance(&SimOptions::to_host, &LineFaults::delay)},
    {"--delay-ms", true,
     [](SimOptions& o, std::string_view v) {
       auto ms = ParseNumber<int>(v);
       if (ms && *ms >= 0) o.to_device.delay_ms = o.to_host.delay_ms = *ms;
       return ms && *ms >= 0;
     }},
    {"--line-latency-us", true,
     [](SimOptions& o, std::string_view v) {
       auto us = ParseNumber<int64_t>(v);
       if (us && *us >= 0) o.to_device.latency = o.to_host.latency = std::chrono::microseconds(*us);
       return us && *us >= 0;
     }},
    {"--stop-after", true, Count(&DeviceFaults::stop_after)},
    {"--close-after", true, Count(&DeviceFaults::close_after)},
    {"--restart-after", true, Count(&DeviceFaults::restart_after)},
    {"--restart-before", true, Count(&DeviceFaults::restart_before)},
    {"--drop-answer", true, Count(&DeviceFaults::drop_answer)},
    Can("--osc-hz"),
    Can("--log"),
    Can("--inject"),
    Can("--boot-control"),
    Can("--boot-data"),
    Can("--boot-code"),
    Can("--image"),
    Can("--verdict-id"),
    Can("--expect-complete"),
    Can("--no-ack"),
    Can("--no-ack-after"),
    {"--slcan", false, Flag(&SimOptions::slcan)},
    {"--slcan-confirm", true,
     [](SimOptions& o, std::string_view v) {
       if (v == "z") o.slcan_confirm = adapter::Confirm::kLetter;
       if (v == "cr") o.slcan_confirm = adapter::Confirm::kCr;
       return v == "z" || v == "cr";
     }},
    {"--slcan-garbage-every", true,
     [](SimOptions& o, std::string_view v) {
       auto every = ParseNumber<uint64_t>(v);
       if (every && *every > 0) o.slcan_garbage_every = *every;
       return every && *every > 0;
     }},
    {"--slcan-queue", true,
     [](SimOptions& o, std::string_view v) {
       auto frames = ParseNumber<size_t>(v);
       const bool valid = frames && *frames >= 1 && *frames <= kMaxSlcanQueue;
       if (valid) o.slcan_queue = *frames;
       return valid;
     }},
    {"--slcan-first-of-burst", false, Flag(&SimOptions::slcan_first_of_burst)},
    {"--target-firmware", true, Text(&SimOptions::target_firmware)},
    {"--target-flash", true, Text(&SimOptions::target_flash)},
    {"--socketcan", true,
     [](SimOptions& o, std::string_view v) {
       // The kernel's interface names: 1 to 15 bytes, no slash or blank.
       if (v.empty() || v.size() > 15 || v.find_first_of("/ \t\n") != v.npos) return false;
       o.socketcan = std::string(v);
       return true;
     }},
};

// Options of the interface device that an adapter does not have, and the adapter's own.
constexpr std::string_view kDeviceOnly[] = {"--exec-log",    "--restart-after", "--restart-before",
                                            "--drop-answer", "--osc-hz",        "--firmware-map"};
constexpr std::string_view kSlcanOnly[] = {"--slcan-confirm", "--slcan-garbage-every",
                                           "--slcan-queue", "--slcan-first-of-burst"};
// What applies to a boot target on a real interface: the CAN side's outputs and the target.
constexpr std::string_view kSocketCanOptions[] = {
    "--socketcan",    "--log",       "--inject",    "--image",      "--expect-complete",
    "--boot-control", "--boot-data", "--boot-code", "--verdict-id", "--target-firmware",
    "--target-flash"};

// Empty when the options given fit together.
std::string Conflict(const SimOptions& options, std::span<const std::string_view> given) {
  for (std::string_view name : given) {
    // The firmware's target sends what it sends: the model's verdict and other nodes would
    // not reach it.
    if (!options.target_firmware.empty() && (name == "--inject" || name == "--verdict-id")) {
      return std::string(name) + " does not apply with --target-firmware";
    }
    if (options.target_firmware.empty() && name == "--target-flash") {
      return "--target-flash needs --target-firmware";
    }
    if (!options.socketcan.empty() &&
        std::find(std::begin(kSocketCanOptions), std::end(kSocketCanOptions), name) ==
            std::end(kSocketCanOptions)) {
      return std::string(name) + " does not apply with --socketcan";
    }
    if (options.slcan &&
        std::find(std::begin(kDeviceOnly), std::end(kDeviceOnly), name) != std::end(kDeviceOnly)) {
      return std::string(name) + " does not apply with --slcan";
    }
    if (!options.slcan &&
        std::find(std::begin(kSlcanOnly), std::end(kSlcanOnly), name) != std::end(kSlcanOnly)) {
      return std::string(name) + " needs --slcan";
    }
  }
  return {};
}

constexpr int kDefaultDelayMs = 100;

}  // namespace

std::string_view Usage() {
  static const std::string usage =
      std::string(kUsage) + bus::kCanOptionsUsage + std::string(kHelpUsage);
  return usage;
}

ParsedOptions ParseOptions(std::span<const std::string_view> args) {
  ParsedOptions parsed;
  SimOptions options;
  options.to_device.delay_ms = options.to_host.delay_ms = kDefaultDelayMs;
  std::vector<std::string_view> given;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (arg == "--version" || arg == "-V") {
      parsed.version = true;
      return parsed;
    }
    // --name=value is taken as well as --name value.
    std::optional<std::string_view> inline_value;
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      inline_value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& candidate : kOptions) {
      if (candidate.name == arg) option = &candidate;
    }
    if (option == nullptr) {
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
    std::string_view value;
    if (option->takes_value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        parsed.error = std::string(arg) + " needs a value";
        return parsed;
      }
    } else if (inline_value) {
      parsed.error = std::string(arg) + " takes no value";
      return parsed;
    }
    if (!option->set(options, value)) {
      parsed.error = "bad value for " + std::string(arg) + ": " + std::string(value);
      return parsed;
    }
    given.push_back(option->name);
  }
  parsed.error = Conflict(options, given);
  if (!parsed.error.empty()) return parsed;
  // Every standard rate of the adapter is exact at its own oscillator.
  if (options.slcan) options.can.osc_hz = adapter::kAdapterOscHz;
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace nexosim
