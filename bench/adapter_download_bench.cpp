// Whole downloads through an adapter port: the built tessel program (terminal face) with
// libvireo.so and libtalvex.so, TALVEX_COM2=slcan:<pty>, into nexosim --slcan, of a 64 KB image
// in blocks of 8.
//
// Unpaced (a USB adapter): payload bytes per second between the first and the last data frame on
// the bus, against the bound the CAN bus sets at its rate: each data frame's bit count with its
// stuff bits (as nexosim computes it) plus the intermission (target: at least 0.9 of the bound).
// With 1 ms of latency each way (a USB adapter's line, nexosim --line-latency-us 1000), also
// against the same download without latency in the same run (targets: at least 0.9 at
// 250 kbit/s, 0.7 at 1 Mbit/s). Paced at 115200 bit/s (nexosim --pace, a UART adapter): against
// the bound the line sets: each data frame costs its command line of 10-bit bytes (target: at
// least 0.9). All: the tessel process's CPU time (user + system; the component and
// libtalvex.so's CAN module run inside it) per data frame (target: under 50 us).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/data_frame_log.h"
#include "bench/tessel_download.h"
#include "tessel/core/test_support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

constexpr int kLineRate = 115200;
const bench::DownloadImage kImage{0x10000, 64 * 1024, 8, 4096, kLineRate};
// 1 Mbit/s at 20 MHz: prescaler 0, 10 time quanta.
constexpr char kTiming1M[] =
    "can_prescale=0\ncan_proptime=1\ncan_phase1=3\ncan_phase2=2\ncan_sjw=1\n";
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// The command of an 8-byte extended data frame ("T" 8 digits, length, 16 digits, CR).
constexpr int kCommandBytes = 27;
constexpr milliseconds kRunBound{120000};

struct Run {
  bool ok = false;
  std::string failure;
  int data_frames = 0;
  double data_seconds = 0;  // first to last data frame on the bus
  double bus_seconds = 0;   // the bus time of the data frames after the first
  double wall_seconds = 0;  // the whole tessel run
  double cpu_seconds = 0;   // tessel's user + system time
};

struct Setup {
  const char* name;
  std::vector<std::string> options;
  bool paced;
  double bus_rate;
  const char* settings;
  int baseline;  // the row without latency to compare with; -1: none
};

const Setup kSetups[] = {
    {"250k", {}, false, 250e3, "", -1},
    {"250k+1ms", {"--line-latency-us", "1000"}, false, 250e3, "", 0},
    {"1M", {}, false, 1e6, kTiming1M, -1},
    {"1M+1ms", {"--line-latency-us", "1000"}, false, 1e6, kTiming1M, 2},
    {"paced", {"--pace"}, true, 250e3, "", -1},
};

Run Download(const Setup& setup) {
  Run run;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage, setup.settings);
  std::vector<std::string> sim_args = {"--slcan", "--exit-on-close", "--expect-complete", "--log",
                                       work.path() / "bus.log"};
  sim_args.insert(sim_args.end(), setup.options.begin(), setup.options.end());
  const bench::TesselRun tessel =
      bench::RunDownload(program.path(), work.path(), sim_args, "slcan:", kRunBound);
  run.wall_seconds = tessel.wall_seconds;
  run.cpu_seconds = tessel.cpu_seconds;
  run.failure = tessel.failure;
  if (!run.failure.empty()) return run;
  const bench::DataFrameLog log = bench::ReadDataFrameLog(work.path() / "bus.log", setup.bus_rate);
  run.data_frames = log.data_frames;
  run.data_seconds = log.data_seconds;
  run.bus_seconds = log.bus_seconds;
  run.ok = run.data_frames == kImage.bytes / kImage.block;
  if (!run.ok) run.failure = std::to_string(run.data_frames) + " data frames on the bus";
  return run;
}

}  // namespace

int main() {
  // Frames go without waiting for their answers, so the line carries the commands back to back.
  const double line_bound =
      static_cast<double>(kImage.block) * kLineRate / (kBitsPerByte * double{kCommandBytes});
  std::printf("downloads of %d bytes in blocks of %d through an adapter port\n", kImage.bytes,
              kImage.block);
  std::printf("%-10s %7s %8s %8s %10s %10s %7s %9s %13s\n", "run", "frames", "data s", "wall s",
              "payload/s", "bound/s", "ratio", "vs no lat", "CPU us/frame");
  int failures = 0;
  std::vector<double> rates;
  for (const Setup& setup : kSetups) {
    const Run run = Download(setup);
    rates.push_back(0);
    if (!run.ok) {
      std::printf("%-10s failed: %s\n", setup.name, run.failure.c_str());
      ++failures;
      continue;
    }
    // Payload between the first data frame's end and the last one's.
    const double payload = (run.data_frames - 1) * static_cast<double>(kImage.block);
    const double rate = payload / run.data_seconds;
    rates.back() = rate;
    const double bound = setup.paced ? line_bound : payload / run.bus_seconds;
    char against[16] = "";
    if (setup.baseline >= 0 && rates[setup.baseline] > 0) {
      std::snprintf(against, sizeof against, "%.3f", rate / rates[setup.baseline]);
    }
    std::printf("%-10s %7d %8.3f %8.3f %10.0f %10.0f %7.3f %9s %13.1f\n", setup.name,
                run.data_frames, run.data_seconds, run.wall_seconds, rate, bound, rate / bound,
                against, 1e6 * run.cpu_seconds / run.data_frames);
  }
  std::printf(
      "\nbounds: unpaced, the CAN bus at its rate (each frame's bits with stuff bits and "
      "intermission);\npaced, the line at %d bit/s (%d bytes a frame). Targets: ratio at least "
      "0.9; with 1 ms of latency\nat least 0.9 (250k) and 0.7 (1M) of the same without; CPU "
      "under 50 us a frame.\n",
      kLineRate, kCommandBytes);
  return failures == 0 ? 0 : 1;
}
