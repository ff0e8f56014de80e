#include "nexosim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace nexosim {
namespace {

ParsedOptions Parse(std::vector<std::string_view> args) { return ParseOptions(args); }

struct GoodCase {
  std::vector<std::string_view> args;
  std::function<bool(const SimOptions&)> holds;
};

TEST(OptionsTest, ReadsEveryOption) {
  const GoodCase cases[] = {
      {{},
       [](const SimOptions& o) {
         return o.port.empty() && o.seed == 1 && o.to_device.drop == 0 && !o.exit_on_close &&
                o.to_host.delay_ms == 100 && !o.device.stop_after;
       }},
      {{"--port", "/dev/ttyUSB0", "--bit-rate", "115200"},
       [](const SimOptions& o) { return o.port == "/dev/ttyUSB0" && o.port_bit_rate == 115200; }},
      {{"--link=/tmp/com2", "--exec-log", "/tmp/log"},
       [](const SimOptions& o) { return o.link == "/tmp/com2" && o.exec_log == "/tmp/log"; }},
      {{"--damage-in", "0.05", "--damage-out", "0.25", "--seed", "7"},
       [](const SimOptions& o) {
         return o.to_device.damage == 0.05 && o.to_host.damage == 0.25 && o.seed == 7 &&
                o.to_device.drop == 0;
       }},
      {{"--drop-in", "1", "--duplicate-out", "0.5", "--delay-out", "0.1", "--delay-ms", "40"},
       [](const SimOptions& o) {
         return o.to_device.drop == 1 && o.to_host.duplicate == 0.5 && o.to_host.delay == 0.1 &&
                o.to_host.delay_ms == 40 && o.to_device.delay_ms == 40;
       }},
      {{"--stop-after", "3", "--close-after", "0", "--restart-after", "2", "--drop-answer", "5",
        "--restart-before", "4"},
       [](const SimOptions& o) {
         return o.device.stop_after == 3u && o.device.close_after == 0u &&
                o.device.restart_after == 2u && o.device.drop_answer == 5u &&
                o.device.restart_before == 4u;
       }},
      {{"--exit-on-close", "--pace"},
       [](const SimOptions& o) { return o.exit_on_close && o.pace; }},
      {{"--line-latency-us", "1000"},
       [](const SimOptions& o) {
         return o.to_device.latency.count() == 1000 && o.to_host.latency.count() == 1000;
       }},
      {{"--osc-hz", "40000000", "--log=/tmp/bus.log", "--image", "/tmp/i.hex", "--no-ack-after",
        "3", "--expect-complete"},
       [](const SimOptions& o) {
         return o.can.osc_hz == 40'000'000u && o.can.log_path == "/tmp/bus.log" &&
                o.can.image_path == "/tmp/i.hex" && o.can.ack_limit == 3u &&
                o.can.expect_complete && o.can.boot_control_id == 4u;
       }},
      {{"--no-ack", "--boot-code", "7", "--boot-data", "0x123", "--inject", "in.log"},
       [](const SimOptions& o) {
         return o.can.ack_limit == 0u && o.can.boot_code == 7 && o.can.boot_data_id == 0x123u &&
                o.can.inject_path == "in.log";
       }},
      {{"--slcan"},
       [](const SimOptions& o) {
         return o.slcan && o.slcan_confirm == adapter::Confirm::kLetter && !o.slcan_garbage_every &&
                o.can.osc_hz == adapter::kAdapterOscHz &&
                o.slcan_queue == adapter::SlcanAdapter::kQueueFrames && !o.slcan_first_of_burst;
       }},
      {{"--slcan", "--slcan-queue", "2", "--slcan-first-of-burst", "--line-latency-us", "1000"},
       [](const SimOptions& o) {
         return o.slcan_queue == 2u && o.slcan_first_of_burst &&
                o.to_host.latency == std::chrono::microseconds(1000);
       }},
      {{"--slcan", "--slcan-confirm", "cr", "--slcan-garbage-every=3", "--stop-after", "4",
        "--no-ack", "--pace"},
       [](const SimOptions& o) {
         return o.slcan && o.slcan_confirm == adapter::Confirm::kCr &&
                o.slcan_garbage_every == 3u && o.device.stop_after == 4u && o.can.ack_limit == 0u &&
                o.pace;
       }},
      {{"--socketcan", "vcan0", "--log", "bus.log", "--inject", "in.log", "--image", "i.hex",
        "--expect-complete", "--boot-control", "0x10", "--boot-data", "0x11", "--boot-code", "9"},
       [](const SimOptions& o) {
         return o.socketcan == "vcan0" && o.can.log_path == "bus.log" &&
                o.can.inject_path == "in.log" && o.can.image_path == "i.hex" &&
                o.can.expect_complete && o.can.boot_control_id == 0x10u &&
                o.can.boot_data_id == 0x11u && o.can.boot_code == 9;
       }},
      {{"--slcan", "--target-firmware", "loader.hex", "--target-flash", "flash.hex", "--log",
        "bus.log"},
       [](const SimOptions& o) {
         return o.slcan && o.target_firmware == "loader.hex" && o.target_flash == "flash.hex";
       }},
      {{"--socketcan", "vcan0", "--target-firmware", "loader.hex"},
       [](const SimOptions& o) {
         return o.socketcan == "vcan0" && o.target_firmware == "loader.hex";
       }},
  };
  for (const GoodCase& c : cases) {
    ParsedOptions parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(c.holds(*parsed.options)) << (c.args.empty() ? "defaults" : c.args[0]);
  }
}

TEST(OptionsTest, RefusesBadCommandLines) {
  const std::vector<std::string_view> cases[] = {
      {"--frobnicate"},
      {"--damage-in"},
      {"--damage-in", "1.5"},
      {"--drop-out", "-0.1"},
      {"--drop-out", "5%"},
      {"--stop-after", "-1"},
      {"--seed", "x"},
      {"--bit-rate", "0"},
      {"--pace=yes"},
      {"--link", ""},
      {"--delay-ms", "-5"},
      {"stray"},
      {"--osc-hz", "0"},
      {"--boot-code", "300"},
      {"--no-ack=1"},
      {"--image"},
      {"--slcan", "--slcan-confirm", "Z"},
      {"--slcan", "--slcan-garbage-every", "0"},
      {"--slcan", "--slcan-queue", "0"},
      {"--slcan", "--slcan-queue", "65"},
      {"--slcan", "--slcan-first-of-burst=1"},
      // What only the interface device has, and what only the adapter has.
      {"--slcan", "--exec-log", "x.log"},
      {"--restart-after", "2", "--slcan"},
      {"--slcan", "--restart-before", "2"},
      {"--slcan", "--drop-answer", "2"},
      {"--slcan", "--osc-hz", "20000000"},
      {"--slcan-confirm", "cr"},
      {"--slcan-garbage-every", "2"},
      {"--slcan-queue", "2"},
      {"--slcan-first-of-burst"},
      // A boot target on a real interface has no line, no module of its own and no fault.
      {"--socketcan", ""},
      {"--socketcan", "a/b"},
      {"--socketcan", "sixteen_chars_xx"},
      {"--socketcan", "vcan0", "--slcan"},
      {"--port", "/dev/ttyS0", "--socketcan", "vcan0"},
      {"--socketcan", "vcan0", "--pace"},
      {"--socketcan", "vcan0", "--osc-hz", "20000000"},
      {"--socketcan", "vcan0", "--no-ack"},
      {"--socketcan", "vcan0", "--drop-in", "0.1"},
      {"--socketcan", "vcan0", "--exit-on-close"},
      // The firmware's target answers for itself, and hears only the host.
      {"--target-firmware", ""},
      {"--target-flash", "flash.hex"},
      {"--target-firmware", "loader.hex", "--verdict-id", "6"},
      {"--target-firmware", "loader.hex", "--inject", "in.log"},
  };
  for (const auto& args : cases) {
    ParsedOptions parsed = Parse(args);
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_FALSE(parsed.error.empty()) << args[0];
  }
}

TEST(OptionsTest, HelpIsNoError) {
  for (const char* help : {"--help", "-h"}) {
    ParsedOptions parsed = Parse({"--seed", "3", help});
    EXPECT_TRUE(parsed.help) << help;
    EXPECT_FALSE(parsed.options) << help;
  }
  for (const char* version : {"--version", "-V"}) {
    ParsedOptions parsed = Parse({version, "--seed", "3"});
    EXPECT_TRUE(parsed.version && !parsed.help && !parsed.options) << version;
  }
  EXPECT_FALSE(Parse({"-v"}).options);  // no other short forms
  EXPECT_NE(Usage().find("--exec-log"), std::string_view::npos);
  EXPECT_NE(Usage().find("--no-ack-after"), std::string_view::npos);
}

}  // namespace
}  // namespace nexosim
