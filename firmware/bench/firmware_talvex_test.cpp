// The real libtalvex.so over the firmware in gpsim: the device's data memory read and written at
// every rate the images are built for, the firmware's own memory refused, the ports' pins, the
// CAN module in configuration mode at every session's start (or "module stuck"), a deaf
// receiver ended by the watchdog, line faults at the bridge survived, and a reset in the middle
// of a stream of writes ending as the protocol says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "firmware/bench/gpsim_bench.h"
#include "talvex/talvex.h"
#include "wire/wire_format.h"

namespace {

using firmware_bench::BenchOptions;
using firmware_bench::BenchOutcome;
using firmware_bench::GpsimBench;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kTimeOutMs = 2000;
constexpr int16_t kRetries = 3;
constexpr double kInstructionsPerSecond = 5e6;  // 20 MHz

// gpsim with the image, and a libtalvex.so link to it.
class Link {
 public:
  explicit Link(const BenchOptions& options) {
    std::string error;
    bench_ = GpsimBench::Start(options, &error);
    if (bench_ == nullptr) {
      ADD_FAILURE() << error;
      return;
    }
    setenv("TALVEX_COM7", bench_->port_path().c_str(), 1);
    rate_ = options.rate;
    handle_ = OpenNexo("COM7", rate_, kTimeOutMs);
    EXPECT_GT(handle_, 0);
  }
  ~Link() {
    if (handle_ > 0) CloseNexo(handle_);
  }
  bool open() const { return handle_ > 0; }
  // Closes the link and opens a new one to the same device: a new session.
  void Reopen() {
    CloseNexo(handle_);
    handle_ = OpenNexo("COM7", rate_, kTimeOutMs);
    EXPECT_GT(handle_, 0);
  }
  // Closes the link and ends gpsim: what the bench saw.
  BenchOutcome Finish() {
    if (handle_ > 0) CloseNexo(handle_);
    handle_ = -1;
    return bench_->Finish();
  }

  int16_t Write(uint16_t address, const Bytes& data) {
    const DeviceRequest request = Request(TALVEX_WRITE_DATA_MEMORY, address, data.size());
    return WriteNexo(handle_, &request, data.data());
  }
  int16_t Read(uint16_t address, size_t count, Bytes* out) {
    const DeviceRequest request = Request(TALVEX_READ_DATA_MEMORY, address, count);
    out->assign(count, 0);
    return ReadNexo(handle_, &request, out->data());
  }
  Bytes Read(uint16_t address, size_t count) {
    Bytes out;
    EXPECT_EQ(Read(address, count, &out), 1) << "read at " << address;
    return out;
  }

 private:
  static DeviceRequest Request(uint8_t command, uint16_t address, size_t count) {
    return DeviceRequest{.Command = command,
                         .ByteCount = static_cast<uint8_t>(count),
                         .Reserved = 0,
                         .Address = address,
                         .Option1 = 1,
                         .Option2 = 1,
                         .Retries = kRetries};
  }

  std::unique_ptr<GpsimBench> bench_;
  int32_t rate_ = 0;
  int32_t handle_ = -1;
};

#define SKIP_WITHOUT_GPSIM()                                            \
  do {                                                                  \
    if (auto missing = GpsimBench::Missing()) GTEST_SKIP() << *missing; \
  } while (false)

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class FirmwareRate : public testing::TestWithParam<int> {};

TEST_P(FirmwareRate, ReadsAndWritesTheHostsMemoryAndRefusesTheFirmwares) {
  SKIP_WITHOUT_GPSIM();
  Link link({.rate = GetParam()});
  ASSERT_TRUE(link.open());
  const Bytes whole = Pattern(255, 3);
  EXPECT_EQ(link.Write(0x400, whole), 1);
  EXPECT_EQ(link.Write(0x5FF, {0x5A}), 1);
  EXPECT_EQ(link.Read(0x400, 255), whole);
  EXPECT_EQ(link.Read(0x5FF, 1), Bytes{0x5A});
  // The component's port direction register goes straight to the port.
  EXPECT_EQ(link.Write(0xF93, {0xFB}), 1);
  EXPECT_EQ(link.Read(0xF93, 1), Bytes{0xFB});

  struct Refused {
    const char* what;
    uint16_t address;
    size_t count;
  };
  for (const Refused& refused : std::initializer_list<Refused>{
           {"the last byte of the firmware's RAM", 0x3F8, 9},
           {"the kept answer", 0x100, 1},
           {"the receive ring", 0x200, 16},
           {"port C, with the UART's pins", 0xF94, 1},
           {"the UART", 0xFAB, 5},
           {"the pointer registers", 0xFE9, 2},
           {"past the end of the data memory", 0xFFF, 2},
       }) {
    Bytes out;
    EXPECT_EQ(link.Read(refused.address, refused.count, &out), TALVEX_ERR_REFUSED) << refused.what;
    EXPECT_EQ(link.Write(refused.address, Bytes(refused.count, 0xEE)), TALVEX_ERR_REFUSED)
        << refused.what;
  }
  EXPECT_EQ(link.Read(0x400, 255), whole) << "a refused request changes nothing";
}

INSTANTIATE_TEST_SUITE_P(EveryRate, FirmwareRate,
                         testing::Values(9600, 19200, 38400, 57600, 115200),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param);
                         });

// Ports A, D and E hold the A/D converter's inputs and the comparators', which reset as analog
// pins that read 0 on the part. Driven by their own latches, every pin the host reaches reads
// back as the level it drives: a digital pin. RA6 is OSC2 with the crystal (gpsim drives it as a
// port pin), so it is not compared. gpsim reads analog pins as digital ones: there, this shows
// the ports reachable both ways, and that the firmware's start leaves the simulation running.
TEST(FirmwarePorts, EveryPinTheHostReachesReadsAsADigitalPin) {
  SKIP_WITHOUT_GPSIM();
  Link link({});
  ASSERT_TRUE(link.open());
  struct Port {
    const char* name;
    uint16_t port, latch, direction;
    uint8_t pins;
  };
  const auto pins = [&link](const Port& port) {
    const Bytes read = link.Read(port.port, 1);
    return read.empty() ? -1 : read[0] & port.pins;
  };
  for (const Port& port : std::initializer_list<Port>{
           {"port A", 0xF80, 0xF89, 0xF92, 0x3F},
           {"port D", 0xF83, 0xF8C, 0xF95, 0xFF},
           {"port E", 0xF84, 0xF8D, 0xF96, 0x07},
       }) {
    EXPECT_EQ(link.Write(port.latch, {0xFF}), 1) << port.name;
    EXPECT_EQ(link.Write(port.direction, {0x00}), 1) << port.name;
    EXPECT_EQ(pins(port), port.pins) << port.name << " driven high";
    EXPECT_EQ(link.Write(port.latch, {0x00}), 1) << port.name;
    EXPECT_EQ(pins(port), 0) << port.name << " driven low";
  }
}

// The CAN module's mode (CANSTAT's OPMODE, the top three bits) and the requests for one (CANCON's
// REQOP), with the bit timing of 250 kbit/s that the timing registers take in configuration mode.
constexpr uint16_t kCanStatus = 0xF6E;
constexpr uint16_t kCanControl = 0xF6F;
constexpr uint16_t kBitTiming = 0xF70;
const Bytes kTiming250k = {0xC1, 0xBA, 0x07};
const Bytes kTiming125k = {0xC3, 0xBA, 0x07};
constexpr uint8_t kModeMask = 0xE0;
constexpr uint8_t kConfiguration = 0x80;
constexpr uint8_t kListenOnly = 0x60;
constexpr uint8_t kNormal = 0x00;

// Bytes on the line to the device: the session request, Leave's four requests (two mode reads,
// the timing, the mode request), a write of one byte; for the bridge's byte counts.
constexpr size_t kLeaveBytes = 4 * wire::kRequestOverhead + 3 + 1;
constexpr size_t kWriteOfOne = wire::kRequestOverhead + 1;
std::string AfterSetUpAndAWrite() {
  return std::to_string(wire::kSessionRequestSize + kLeaveBytes + kWriteOfOne);
}

int Mode(Link& link) {
  const Bytes status = link.Read(kCanStatus, 1);
  return status.empty() ? -1 : status[0] & kModeMask;
}

// Leaves configuration mode for `mode`, as a host does once the module is set up.
void Leave(Link& link, uint8_t mode) {
  ASSERT_EQ(Mode(link), kConfiguration);
  ASSERT_EQ(link.Write(kBitTiming, kTiming250k), 1);
  ASSERT_EQ(link.Write(kCanControl, {mode}), 1);
  ASSERT_EQ(Mode(link), mode) << "the module left configuration mode";
}

// However a session left the module, the next one finds it in configuration mode, where the
// bit timing, filters and masks take writes: a new bit rate takes effect.
TEST(FirmwareSession, EverySessionStartsWithTheModuleInConfigurationMode) {
  SKIP_WITHOUT_GPSIM();
  Link link({});
  ASSERT_TRUE(link.open());
  for (uint8_t left : {kListenOnly, kNormal}) {
    Leave(link, left);
    EXPECT_EQ(link.Write(kBitTiming, kTiming125k), 1);
    EXPECT_EQ(link.Read(kBitTiming, 3), kTiming250k) << "no timing outside configuration mode";
    link.Reopen();
    EXPECT_EQ(Mode(link), kConfiguration) << "after a session that left mode " << int(left);
    EXPECT_EQ(link.Write(kBitTiming, kTiming125k), 1);
    EXPECT_EQ(link.Read(kBitTiming, 3), kTiming125k) << "the new session's bit rate";
  }
}

// A frame that the last session requested and nobody acknowledges does not go out in the next
// one: the session's start aborts it.
TEST(FirmwareSession, ASessionAbortsTheTransmissionsTheLastOneLeftPending) {
  SKIP_WITHOUT_GPSIM();
  constexpr uint16_t kTxBuffer0 = 0xF40;  // TXB0CON, then identifier, length and data
  constexpr uint8_t kTxRequest = 0x08;    // TXREQ
  constexpr uint8_t kTxAborted = 0x40;    // TXABT
  Link link({.can = {"--no-ack"}});
  ASSERT_TRUE(link.open());
  Leave(link, kNormal);
  EXPECT_EQ(link.Write(kTxBuffer0 + 1, {0x20, 0x00, 0x00, 0x00, 0x01, 0xAB}), 1);
  EXPECT_EQ(link.Write(kTxBuffer0, {kTxRequest}), 1);
  EXPECT_EQ(link.Read(kTxBuffer0, 1)[0] & kTxRequest, kTxRequest) << "pending: nobody acknowledges";
  link.Reopen();
  const uint8_t control = link.Read(kTxBuffer0, 1)[0];
  EXPECT_EQ(control & (kTxRequest | kTxAborted), kTxAborted) << "aborted, not pending";
  EXPECT_EQ(Mode(link), kConfiguration);
}

// A module that does not return to configuration mode: the session is refused with the reason
// libtalvex.so names, and every call tries again.
TEST(FirmwareSession, AModuleThatStaysOutOfConfigurationModeIsNamed) {
  SKIP_WITHOUT_GPSIM();
  BenchOptions options;
  options.never_configures = true;
  Link link(options);
  ASSERT_TRUE(link.open());
  Leave(link, kNormal);
  EXPECT_EQ(link.Write(0x400, {0x5A}), 1) << "the session goes on";
  link.Reopen();
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(link.Write(0x401, {0x11}), TALVEX_ERR_MODULE_STUCK) << "call " << call;
  }
}

// A reset of the PIC brings its CAN module back to configuration mode, as on the part: the
// bench's module too, even one that takes no request for it.
TEST(FirmwareSession, APicResetBringsTheModuleBackToConfigurationMode) {
  SKIP_WITHOUT_GPSIM();
  // Inside the write after the session and the module's set-up.
  BenchOptions options{.bridge = {{"reset_after", AfterSetUpAndAWrite()}}};
  options.never_configures = true;
  Link link(options);
  ASSERT_TRUE(link.open());
  Leave(link, kNormal);
  // The reset ends the session and the write under way; the next one opens a new session.
  EXPECT_EQ(link.Write(0x400, {0x5A}), TALVEX_ERR_SESSION_LOST);
  EXPECT_EQ(link.Write(0x400, {0x5A}), 1);
  EXPECT_EQ(Mode(link), kConfiguration);
  const BenchOutcome outcome = link.Finish();
  ASSERT_EQ(outcome.resets.size(), 1u);
  EXPECT_EQ(outcome.resets[0].first, "mclr");
}

// A receiver stopped by a fault the firmware does not see: the main loop no longer finds it
// able to take a byte and stops clearing the watchdog, which restarts the firmware after the
// built period, 16 times gpsim's 18 ms. The write under way had been sent again by then, so it
// ends as a restart says; the next one runs in a new session. The restart is a reset of the
// PIC: its CAN module is back in configuration mode, even one that takes no request for it.
TEST(FirmwareWatchdog, ARestartAfterTheBuiltPeriodEndsADeafReceiver) {
  SKIP_WITHOUT_GPSIM();
  // After the session, the module's set-up and one write.
  BenchOptions options{.bridge = {{"stop_receiver_after", AfterSetUpAndAWrite()}}};
  options.never_configures = true;
  Link link(options);
  ASSERT_TRUE(link.open());
  Leave(link, kNormal);
  EXPECT_EQ(link.Write(0x400, {0x11}), 1);
  EXPECT_EQ(link.Write(0x401, {0x22}), TALVEX_ERR_SESSION_LOST);
  EXPECT_EQ(link.Write(0x402, {0x33}), 1) << "the restarted firmware hears the host";
  EXPECT_EQ(link.Read(0x402, 1), Bytes{0x33});
  EXPECT_EQ(Mode(link), kConfiguration);
  const BenchOutcome outcome = link.Finish();
  ASSERT_GE(outcome.receiver_stopped, 0);
  ASSERT_EQ(outcome.resets.size(), 1u);
  EXPECT_EQ(outcome.resets[0].first, "wdt");
  const double seconds = static_cast<double>(outcome.resets[0].second - outcome.receiver_stopped) /
                         kInstructionsPerSecond;
  EXPECT_NEAR(seconds, 16 * 0.018, 0.002) << "the watchdog period the image was built with";
}

// Bytes lost and changed both ways: every call still succeeds and the memory holds exactly what
// was written.
TEST(FirmwareFaults, EveryCallSucceedsThroughALineThatDropsAndDamagesBytes) {
  SKIP_WITHOUT_GPSIM();
  Link link({.bridge = {{"drop_in", "0.01"},
                        {"damage_in", "0.01"},
                        {"drop_out", "0.01"},
                        {"damage_out", "0.01"},
                        {"seed", "7"}}});
  ASSERT_TRUE(link.open());
  for (uint8_t round = 0; round < 60; ++round) {
    const uint16_t address = static_cast<uint16_t>(0x400 + (round % 32) * 13);
    const Bytes data = Pattern(13, round);
    ASSERT_EQ(link.Write(address, data), 1) << "round " << int(round);
    ASSERT_EQ(link.Read(address, 13), data) << "round " << int(round);
  }
}

// The firmware reset (MCLR) in the middle of a write: that write ends with "session lost", as
// the host cannot know whether it ran; every other one succeeds and stays in RAM, which a reset
// keeps.
TEST(FirmwareReset, ARestartEndsTheRequestUnderWayAsTheProtocolSays) {
  SKIP_WITHOUT_GPSIM();
  // Inside the fourth write: the session (9 bytes) and three writes of 10 bytes come before.
  Link link({.bridge = {{"reset_after", "45"}}});
  ASSERT_TRUE(link.open());
  std::vector<bool> done(12, false);
  int lost = 0;
  for (uint8_t i = 0; i < 12; ++i) {
    const int16_t result =
        link.Write(static_cast<uint16_t>(0x400 + i), {static_cast<uint8_t>(i + 1)});
    if (result == TALVEX_ERR_SESSION_LOST) {
      ++lost;
      continue;
    }
    EXPECT_EQ(result, 1) << "write " << int(i);
    done[i] = result == 1;
  }
  EXPECT_EQ(lost, 1) << "the reset comes in the middle of a write that had been sent";
  const Bytes memory = link.Read(0x400, 12);
  for (uint8_t i = 0; i < 12; ++i) {
    if (done[i]) {
      EXPECT_EQ(memory[i], i + 1) << "write " << int(i) << " stays in RAM";
    }
  }
  const BenchOutcome outcome = link.Finish();
  ASSERT_EQ(outcome.resets.size(), 1u) << "the button, and no watchdog";
  EXPECT_EQ(outcome.resets[0].first, "mclr");
}

}  // namespace
