// The firmware's benchmark, through gpsim running the built image.
//
// Throughput: whole downloads by the built tessel (4 KB in blocks of 8) with the bridge paced to
// the wall clock, at 57600 and 115200 bit/s: payload bytes per second between the first and the
// last data frame on the bus, against the line's bound (bench/data_frame_wire.h: 72 bytes of 10
// bits on the line per data frame of 8 bytes; target: at least 0.9 of it).
// Cycles: unpaced, through libtalvex.so, the component's two requests of a data frame's
// transmit buffer, a 1-byte read of its control register and a 13-byte write of the buffer, 200
// each: the instruction cycles from the request's last stop bit to the answer's start bit
// (gpsim's cycle counter), and the share of the request's and answer's line time at 115200 bit/s
// they take (target: under 10 %).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/data_frame_wire.h"
#include "bench/tessel_download.h"
#include "firmware/bench/gpsim_bench.h"
#include "talvex/talvex.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using firmware_bench::BenchOutcome;
using firmware_bench::GpsimBench;

constexpr int kRequests = 200;
constexpr double kCycleSeconds = 200e-9;  // 20 MHz: 4 oscillator periods an instruction
constexpr double kWireBytesPerFrame = static_cast<double>(bench::WireBytesPerDataFrame());
constexpr int kPayloadPerFrame = 8;

double Median(std::vector<long long> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return static_cast<double>(values[values.size() / 2]);
}

// Payload bytes a second of one paced download, or nullopt with the reason printed.
std::optional<double> PacedDownload(int rate) {
  const fs::path root = fs::temp_directory_path() / ("firmware_bench_" + std::to_string(rate));
  fs::remove_all(root);
  fs::create_directories(root / "program");
  bench::LayOutProgram(root / "program", {0x800, 4096, 8, 1024, rate});
  const fs::path log = root / "bus.log";
  std::string error;
  auto gpsim = GpsimBench::Start(
      {.rate = rate, .pace = true, .can = {"--expect-complete", "--log", log.string()}}, &error);
  if (gpsim == nullptr) {
    std::printf("gpsim: %s\n", error.c_str());
    return std::nullopt;
  }
  test_support::ChildProcess tessel(
      test_support::ChildOptions{{(root / "program" / "tessel").string(), "app.hex"},
                                 {{"TALVEX_COM2", gpsim->port_path()},
                                  {"TESSEL_UI", "terminal"},
                                  {"XDG_CONFIG_HOME", (root / "config").string()},
                                  {"XDG_DATA_HOME", (root / "data").string()}},
                                 false,
                                 (root / "program").string()});
  const int status = tessel.Wait(std::chrono::minutes(5));
  const BenchOutcome outcome = gpsim->Finish();
  if (status != 0 || outcome.exit_status != 0) {
    std::printf("download at %d failed: %s %s\n", rate, tessel.output().c_str(),
                outcome.summary.c_str());
    return std::nullopt;
  }
  std::optional<int64_t> first, last;
  int frames = 0;
  for (const test_support::LoggedLine& line :
       test_support::ParseCandumpLog(test_support::ReadFile(log))) {
    if (!line.frame.starts_with("00000005#")) continue;
    ++frames;
    if (!first) first = line.micros;
    last = line.micros;
  }
  fs::remove_all(root);
  if (frames < 2) return std::nullopt;
  return (frames - 1) * kPayloadPerFrame / (static_cast<double>(*last - *first) / 1e6);
}

// Turnaround cycles of `count` requests made by `request` through libtalvex.so.
std::vector<long long> Turnarounds(bool write) {
  std::string error;
  auto gpsim = GpsimBench::Start({.rate = 115200}, &error);
  if (gpsim == nullptr) return {};
  setenv("TALVEX_COM9", gpsim->port_path().c_str(), 1);
  const int32_t handle = OpenNexo("COM9", 115200, 2000);
  uint8_t data[13] = {0x24, 0x60, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < kRequests; ++i) {
    DeviceRequest request{
        write ? uint8_t{TALVEX_WRITE_DATA_MEMORY} : uint8_t{TALVEX_READ_DATA_MEMORY},
        static_cast<uint8_t>(write ? 13 : 1),
        0,
        write ? 0xF41 : 0xF40,
        1,
        1,
        0};
    const int16_t result =
        write ? WriteNexo(handle, &request, data) : ReadNexo(handle, &request, data);
    if (result != 1) std::printf("request %d failed: %d\n", i, result);
  }
  CloseNexo(handle);
  std::vector<long long> turnarounds = gpsim->Finish().turnarounds;
  // The session's answer is not one of them.
  if (!turnarounds.empty()) turnarounds.erase(turnarounds.begin());
  return turnarounds;
}

}  // namespace

int main() {
  if (auto missing = GpsimBench::Missing()) {
    std::printf("skipped: %s\n", missing->c_str());
    return 0;
  }
  std::printf("%-32s %14s %10s\n", "paced download", "payload B/s", "of bound");
  for (int rate : {57600, 115200}) {
    const double bound = rate / 10.0 / kWireBytesPerFrame * kPayloadPerFrame;
    if (std::optional<double> payload = PacedDownload(rate)) {
      std::printf("%-32s %14.0f %10.3f\n", (std::to_string(rate) + " bit/s").c_str(), *payload,
                  *payload / bound);
    }
  }
  std::printf("\n%-32s %14s %10s %10s\n", "request at 115200 bit/s", "cycles (med)", "max",
              "of line");
  struct Kind {
    const char* name;
    bool write;
    int line_bytes;  // request and answer
  };
  for (const Kind& kind :
       {Kind{"read 1 byte", false, static_cast<int>(wire::ReadRequestSize() + wire::AnswerSize(1))},
        Kind{"write 13 bytes", true,
             static_cast<int>(wire::WriteRequestSize(13) + wire::AnswerSize(0))}}) {
    const std::vector<long long> cycles = Turnarounds(kind.write);
    if (cycles.empty()) continue;
    const double median = Median(cycles);
    const double line_seconds = kind.line_bytes * 10 / 115200.0;
    std::printf("%-32s %14.0f %10lld %9.1f%%\n", kind.name, median,
                *std::max_element(cycles.begin(), cycles.end()),
                100 * median * kCycleSeconds / line_seconds);
  }
  return 0;
}
