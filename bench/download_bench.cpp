// Whole downloads: the built tessel program (terminal face) with libvireo.so and libtalvex.so,
// into nexosim on a pseudo-terminal, of a 20 KB image in blocks of 8.
//
// Paced (nexosim --pace, tessel at 115200 bit/s): payload bytes per second between the first and
// the last data frame on the bus, against the bound the line sets: each data frame costs
// bench::WireBytesPerDataFrame() bytes of 10 bits each (target: at least 0.95 of the bound).
// Paced with a latency of 1 ms per transfer (--line-latency-us, as a USB adapter's timer): the
// bound adds that latency for each of the data frame's requests and answers.
// Unpaced: the tessel process's CPU time (user + system; the component runs inside it) per data
// frame, once with the bus at its 250 kbit/s (slower than the unpaced link, so the component
// polls the transmit buffer several times a frame) and once with a 1 GHz oscillator (a fast bus:
// the buffer is free at the first read). Both runs also give, from nexosim's log of executed
// requests, the reads of transmit buffer 0's control byte per data frame (1: no wait for a free
// buffer ever took a second read) and the CPU time per request of the whole run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/data_frame_wire.h"
#include "bench/tessel_download.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tests/support/bus_files.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ReadFile;

constexpr int kBitRate = 115200;
const bench::DownloadImage kImage{0x800, 20 * 1024, 8, 1024, kBitRate};
constexpr std::string_view kDataFrameId = "00000005#";  // the default boot data identifier
constexpr const char* kTransmitControl =
    "cmd=read addr=0x0F40 count=1";  // transmit buffer 0's control
constexpr milliseconds kRunBound{50000};

struct Run {
  bool ok = false;
  std::string failure;
  int data_frames = 0;
  double data_seconds = 0;  // first to last data frame on the bus
  double wall_seconds = 0;  // the whole tessel run
  double cpu_seconds = 0;   // tessel's user + system time
  int control_reads = 0;    // reads of transmit buffer 0's control byte
  int requests = 0;         // every read and write executed
};

// Counts the data frames of the bus log and times the first and the last of them.
void ReadBusLog(const fs::path& log, Run* run) {
  std::optional<int64_t> first, last;
  for (const test_support::LoggedLine& line : test_support::ParseCandumpLog(ReadFile(log))) {
    if (!line.frame.starts_with(kDataFrameId)) continue;
    ++run->data_frames;
    if (!first) first = line.micros;
    last = line.micros;
  }
  if (first) run->data_seconds = static_cast<double>(*last - *first) / 1e6;
}

int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

// One way of running nexosim: its name in the table and the options it adds.
struct Setup {
  const char* name;
  std::vector<std::string> options;
  bool paced;
  int latency_us = 0;  // of every transfer, both ways
};

const Setup kSetups[] = {
    {"paced", {"--pace"}, true},
    {"paced, 1 ms", {"--pace", "--line-latency-us", "1000"}, true, 1000},
    {"unpaced", {}, false},
    {"unpaced, fast bus", {"--osc-hz", "1000000000"}, false},
};

// Payload bytes per second the line allows: each data frame's wire bytes at the bit rate, and
// the latency once for each request and each answer.
double PacedBound(const Setup& setup) {
  const double frame_seconds =
      double{wire::kBitsPerByte} * double{bench::WireBytesPerDataFrame()} / kBitRate +
      2e-6 * double(bench::kDataFrameExchanges.size()) * setup.latency_us;
  return kImage.block / frame_seconds;
}

Run Download(const Setup& setup) {
  Run run;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage);
  std::vector<std::string> sim_args = {"--exit-on-close", "--expect-complete",
                                       "--log",           work.path() / "bus.log",
                                       "--exec-log",      work.path() / "exec.log"};
  sim_args.insert(sim_args.end(), setup.options.begin(), setup.options.end());
  const bench::TesselRun tessel =
      bench::RunDownload(program.path(), work.path(), sim_args, "", kRunBound);
  run.wall_seconds = tessel.wall_seconds;
  run.cpu_seconds = tessel.cpu_seconds;
  run.failure = tessel.failure;
  if (!run.failure.empty()) return run;
  ReadBusLog(work.path() / "bus.log", &run);
  const std::string executed = ReadFile(work.path() / "exec.log");
  run.control_reads = CountLines(executed, kTransmitControl);
  run.requests = CountLines(executed, "cmd=");
  run.ok = run.data_frames == kImage.bytes / kImage.block;
  if (!run.ok) run.failure = std::to_string(run.data_frames) + " data frames on the bus";
  return run;
}

}  // namespace

int main() {
  std::printf("whole downloads of %d bytes in blocks of %d, %zu wire bytes per data frame\n",
              kImage.bytes, kImage.block, bench::WireBytesPerDataFrame());
  std::printf("%-17s %7s %8s %8s %10s %13s %12s %13s\n", "run", "frames", "data s", "wall s",
              "payload/s", "CPU us/frame", "reads/frame", "CPU us/request");
  int failures = 0;
  std::vector<std::string> ratios;
  for (const Setup& setup : kSetups) {
    const Run run = Download(setup);
    const char* name = setup.name;
    if (!run.ok) {
      std::printf("%-17s failed: %s\n", name, run.failure.c_str());
      ++failures;
      continue;
    }
    // Payload between the first data frame's end and the last one's.
    const double rate =
        (run.data_frames - 1) * static_cast<double>(kImage.block) / run.data_seconds;
    if (setup.paced) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "%s: bound at %d bit/s, %d us latency: %.0f payload bytes/s; ratio %.3f", name,
                    kBitRate, setup.latency_us, PacedBound(setup), rate / PacedBound(setup));
      ratios.push_back(line);
    }
    std::printf("%-17s %7d %8.3f %8.3f %10.0f %13.1f %12.2f %13.1f\n", name, run.data_frames,
                run.data_seconds, run.wall_seconds, rate, 1e6 * run.cpu_seconds / run.data_frames,
                double(run.control_reads) / run.data_frames, 1e6 * run.cpu_seconds / run.requests);
  }
  std::printf("\n");
  for (const std::string& line : ratios) std::printf("%s\n", line.c_str());
  std::printf("(target for paced: a ratio of at least 0.95)\n");
  return failures == 0 ? 0 : 1;
}
