// The link's speed: the three requests of one CAN data frame through libtalvex.so and nexosim on
// a pseudo-terminal, against a bare ping-pong over a pseudo-terminal that moves the same bytes
// with no protocol at all. Ends with the ratio of the two and the wire bytes per data frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "bench/data_frame_wire.h"
#include "nexosim/testing/sim_process.h"
#include "talvex/talvex.h"

namespace {

// One data frame: read the transmit buffer's control byte, write the 13 bytes of identifier,
// length and data, write the control byte with the request bit. Plain memory addresses, so
// that the CAN module's timing plays no part: this measures the link alone.
constexpr int32_t kControl = 0x100;
constexpr int32_t kBuffer = 0x101;
constexpr int kRequestsPerFrame = static_cast<int>(bench::kDataFrameExchanges.size());

DeviceRequest Request(uint8_t command, uint8_t count, int32_t address) {
  DeviceRequest request{};
  request.Command = command;
  request.ByteCount = count;
  request.Address = address;
  request.Option1 = request.Option2 = 1;
  request.Retries = 3;
  return request;
}

void BM_DataFrameThroughTalvex(benchmark::State& state) {
  std::string error;
  auto sim = nexosim::testing::SimProcess::Start({}, &error, 20000, NEXOSIM_PATH);
  if (!sim) {
    state.SkipWithError(error.c_str());
    return;
  }
  setenv("TALVEX_COM9", sim->port_path().c_str(), 1);
  const int32_t handle = OpenNexo("COM9", 57600, 1000);
  if (handle <= 0) {
    state.SkipWithError("OpenNexo failed");
    return;
  }
  const DeviceRequest read_control = Request(TALVEX_READ_DATA_MEMORY, 1, kControl);
  const DeviceRequest write_buffer = Request(TALVEX_WRITE_DATA_MEMORY, 13, kBuffer);
  const DeviceRequest write_control = Request(TALVEX_WRITE_DATA_MEMORY, 1, kControl);
  uint8_t status[8] = {};
  const uint8_t frame[13] = {0x12, 0x34, 0x56, 0x78, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t request_bit = 0x08;
  for (auto _ : state) {
    if (ReadNexo(handle, &read_control, status) <= 0 ||
        WriteNexo(handle, &write_buffer, frame) <= 0 ||
        WriteNexo(handle, &write_control, &request_bit) <= 0) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  CloseNexo(handle);
  state.counters["pairs_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRequestsPerFrame), benchmark::Counter::kIsRate);
  state.counters["wire_bytes_per_frame"] = static_cast<double>(bench::WireBytesPerDataFrame());
}

// Reads exactly `size` bytes, waiting as long as it takes; false at end of file or error.
bool ReadExactly(int fd, uint8_t* out, size_t size) {
  while (size > 0) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0) return false;
    ssize_t got = read(fd, out, size);
    if (got < 0 && errno == EAGAIN) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void BM_BarePtyPingPong(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  int host = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  struct termios raw;
  tcgetattr(host, &raw);
  cfmakeraw(&raw);
  tcsetattr(host, TCSANOW, &raw);

  // The far end in a process of its own, like nexosim: answers each request's bytes.
  pid_t peer = fork();
  if (peer == 0) {
    close(host);
    uint8_t buffer[64] = {};
    for (;;) {
      for (const bench::Exchange& e : bench::kDataFrameExchanges) {
        if (!ReadExactly(master, buffer, e.request)) _exit(0);
        if (write(master, buffer, e.answer) != static_cast<ssize_t>(e.answer)) _exit(0);
      }
    }
  }
  close(master);
  uint8_t request[64] = {}, answer[64];
  for (auto _ : state) {
    for (const bench::Exchange& e : bench::kDataFrameExchanges) {
      if (write(host, request, e.request) != static_cast<ssize_t>(e.request) ||
          !ReadExactly(host, answer, e.answer)) {
        state.SkipWithError("the ping-pong broke");
        break;
      }
    }
  }
  close(host);
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  state.counters["pairs_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRequestsPerFrame), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BarePtyPingPong)->UseRealTime();
BENCHMARK(BM_DataFrameThroughTalvex)->UseRealTime();

// Prints as usual and keeps each benchmark's pairs per second for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find("pairs_per_s");
      if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.rates["BM_BarePtyPingPong/real_time"];
  const double link = reporter.rates["BM_DataFrameThroughTalvex/real_time"];
  if (bare > 0 && link > 0) {
    std::printf("\nlink / bare ping-pong: %.2f (target at least 0.80)\n", link / bare);
  }
  // Six frames of a 32-bit check each: 12 bytes more than with the 16-bit check of version 1.
  std::printf("wire bytes per data frame: %zu (target at most 72)\n",
              bench::WireBytesPerDataFrame());
  benchmark::Shutdown();
  return 0;
}
