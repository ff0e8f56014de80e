// The firmware in gpsim, through the UART bridge's pseudo-terminal: the wire protocol byte for
// byte, request by request, and nexosim with the firmware's map answering every one alike; and
// the firmware's "module stuck" answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/bench/gpsim_bench.h"
#include "nexosim/frame_forgery.h"
#include "nexosim/testing/sim_process.h"
#include "wire/wire_codec.h"

namespace {

using firmware_bench::BenchOptions;
using firmware_bench::GpsimBench;
using Bytes = std::vector<uint8_t>;

// Every wait for an answer: far beyond what gpsim takes, however loaded the machine.
constexpr int kAnswerBoundMs = 20000;

std::unique_ptr<GpsimBench> StartBench(const BenchOptions& options) {
  std::string error;
  auto bench = GpsimBench::Start(options, &error);
  EXPECT_NE(bench, nullptr) << error;
  return bench;
}

#define SKIP_WITHOUT_GPSIM()                                            \
  do {                                                                  \
    if (auto missing = GpsimBench::Missing()) GTEST_SKIP() << *missing; \
  } while (false)

// The port, raw, as a host would set it.
class RawPort {
 public:
  explicit RawPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
    tcflush(fd_, TCIOFLUSH);  // as a host does at open: what came before is no answer
  }
  ~RawPort() { close(fd_); }
  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads until `size` bytes have come, or nothing more comes within the bound.
  Bytes Receive(size_t size) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
    while (got.size() < size && std::chrono::steady_clock::now() < end) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      uint8_t chunk[300];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

 private:
  int fd_;
};

Bytes Read(uint8_t sequence, uint16_t address, uint8_t count) {
  Bytes out;
  wire::AppendReadRequest(sequence, address, count, out);
  return out;
}
Bytes Write(uint8_t sequence, uint16_t address, const Bytes& data) {
  Bytes out;
  wire::AppendWriteRequest(sequence, address, data, out);
  return out;
}
Bytes Session(uint32_t nonce, uint8_t version = wire::kProtocolVersion) {
  Bytes out;
  wire::AppendSessionRequest(nonce, out, version);
  return out;
}
// Damaged with the first version's checks mended: only the CRC-32C finds it.
Bytes Forged(Bytes request) {
  nexosim::Forge(nexosim::FrameKind::kRequests, request, request.size());
  return request;
}
Bytes Answer(uint8_t sequence, wire::Status status, const Bytes& data = {}) {
  Bytes out;
  wire::AppendAnswer(sequence, status, data, out);
  return out;
}
Bytes SessionAnswer(uint32_t nonce) {
  Bytes out;
  wire::AppendSessionAnswer(nonce, out);
  return out;
}
Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}
Bytes Join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
// The head of a write of 200 bytes, its header check good: a frame that will not come whole.
Bytes FalseStart() { return Cut(Write(13, 0x400, Bytes(200, 0)), 7); }
Bytes Spoil(Bytes bytes) {
  bytes.back() ^= 0xFF;
  return bytes;
}

using wire::Status;

// One conversation, in order: what the host sends and what the firmware must answer.
struct Exchange {
  const char* what;
  Bytes send;
  Bytes answer;
};

enum class Device { kFirmware, kNexosim };

class FirmwareWire : public testing::TestWithParam<Device> {};

TEST_P(FirmwareWire, AnswersEachRequestAsTheProtocolSays) {
  std::unique_ptr<GpsimBench> bench;
  std::unique_ptr<nexosim::testing::SimProcess> nexosim;
  std::string path;
  if (GetParam() == Device::kFirmware) {
    SKIP_WITHOUT_GPSIM();
    bench = StartBench({});
    ASSERT_NE(bench, nullptr);
    path = bench->port_path();
  } else {
    std::string error;
    nexosim = nexosim::testing::SimProcess::Start({"--firmware-map"}, &error);
    ASSERT_NE(nexosim, nullptr) << error;
    path = nexosim->port_path();
  }
  RawPort port(path);
  const Bytes damaged = Answer(0, Status::kDamagedRequest);
  const std::vector<Exchange> exchanges = {
      {"no session after start", Read(1, 0x400, 1), Answer(1, Status::kNoSession)},
      {"a session opens", Session(0x12345678), SessionAnswer(0x12345678)},
      {"a write", Write(1, 0x400, {0x11, 0x22, 0x33}), Answer(1, Status::kOk)},
      {"a read", Read(2, 0x400, 4), Answer(2, Status::kOk, {0x11, 0x22, 0x33, 0x00})},
      {"a repeat, from the kept answer", Read(2, 0x400, 4),
       Answer(2, Status::kOk, {0x11, 0x22, 0x33, 0x00})},
      {"the same session again changes nothing", Session(0x12345678), SessionAnswer(0x12345678)},
      {"an empty read", Read(3, 0xFFF, 0), Answer(3, Status::kOk)},
      {"the firmware's RAM", Read(4, 0x3FF, 2), Answer(4, Status::kRefused)},
      {"a write into it", Write(5, 0x100, {0xEE}), Answer(5, Status::kRefused)},
      {"beyond the data memory", Read(6, 0xFFF, 2), Answer(6, Status::kRefused)},
      {"the UART's registers", Write(7, 0xFAB, {0x00}), Answer(7, Status::kRefused)},
      {"past the ports into port C", Read(8, 0xF80, 3), Answer(8, Status::kRefused)},
      {"port B's direction", Write(9, 0xF93, {0xFB}), Answer(9, Status::kOk)},
      {"ports A and B", Read(10, 0xF80, 2), Answer(10, Status::kOk, {0x00, 0x00})},
      {"port B's direction back", Read(11, 0xF93, 1), Answer(11, Status::kOk, {0xFB})},
      {"stray bytes, after the gap", {0x01, 0x02, 0x03}, damaged},
      {"a cut request, after the gap", Cut(Read(12, 0x400, 1), 5), damaged},
      {"a bad CRC, at once", Spoil(Write(12, 0x400, {0x44})), damaged},
      {"the request after it", Read(12, 0x400, 1), Answer(12, Status::kOk, {0x11})},
      {"a false start gives way to the whole request behind it, once the line is idle",
       Join(FalseStart(), Read(13, 0x400, 1)), Answer(13, Status::kOk, {0x11})},
      {"a new session", Session(0x0BADCAFE), SessionAnswer(0x0BADCAFE)},
      {"and its first request", Read(1, 0x400, 2), Answer(1, Status::kOk, {0x11, 0x22})},
      {"a forged write, at once", Forged(Write(2, 0x400, {0x55, 0x66})), damaged},
      {"a forged read, at once", Forged(Read(2, 0x400, 2)), damaged},
      {"nothing of them was done", Read(2, 0x400, 2), Answer(2, Status::kOk, {0x11, 0x22})},
      {"a host of another version is told this one's", Session(0x0BADCAFE, 3),
       Answer(0, Status::kOtherVersion, {wire::kProtocolVersion})},
      {"and has no session", Read(3, 0x400, 1), Answer(3, Status::kNoSession)},
      {"the first version's session request is no frame, after the gap",
       {0xA5, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12, 0xBB, 0x74},
       damaged},
      {"this version's session again", Session(0x0BADCAFE), SessionAnswer(0x0BADCAFE)},
      {"and its first request", Read(1, 0x400, 1), Answer(1, Status::kOk, {0x11})},
  };
  for (const Exchange& exchange : exchanges) {
    port.Send(exchange.send);
    EXPECT_EQ(port.Receive(exchange.answer.size()), exchange.answer) << exchange.what;
  }
}

// A new session whose CAN module does not get to configuration mode, byte for byte: "module
// stuck", no session, and the same nonce again is tried again, not taken for a repeat.
TEST(FirmwareWireModule, ASessionTheModuleCannotStartIsAnsweredModuleStuck) {
  SKIP_WITHOUT_GPSIM();
  BenchOptions options;
  options.never_configures = true;
  auto bench = StartBench(options);
  ASSERT_NE(bench, nullptr);
  RawPort port(bench->port_path());
  const Bytes stuck = Answer(0, Status::kModuleStuck);
  const std::vector<Exchange> exchanges = {
      {"a session at power-on", Session(0x11111111), SessionAnswer(0x11111111)},
      {"the bit timing", Write(1, 0xF70, {0xC1, 0xBA, 0x07}), Answer(1, Status::kOk)},
      {"normal mode", Write(2, 0xF6F, {0x00}), Answer(2, Status::kOk)},
      {"and in it", Read(3, 0xF6E, 1), Answer(3, Status::kOk, {0x00})},
      {"a new session", Session(0x22222222), stuck},
      {"no session", Read(4, 0x400, 1), Answer(4, Status::kNoSession)},
      {"the same nonce again", Session(0x22222222), stuck},
  };
  for (const Exchange& exchange : exchanges) {
    port.Send(exchange.send);
    EXPECT_EQ(port.Receive(exchange.answer.size()), exchange.answer) << exchange.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, FirmwareWire,
                         testing::Values(Device::kFirmware, Device::kNexosim),
                         [](const testing::TestParamInfo<Device>& info) {
                           return info.param == Device::kFirmware ? "Firmware"
                                                                  : "NexosimWithItsMap";
                         });

}  // namespace
