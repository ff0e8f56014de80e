// Whole downloads through an adapter port: the built tessel program (terminal face) with
// libvireo.so and libtalvex.so, TALVEX_COM2=slcan:<pty>, into nexosim --slcan, of a 64 KB image
// in blocks of 8.
//
// Unpaced (a USB adapter): payload bytes per second between the first and the last data frame on
// the bus, against the bound the CAN bus sets at 250 kbit/s: each data frame's bit count with its
// stuff bits (as nexosim computes it) plus the intermission (target: at least 0.9 of the bound).
// Paced at 115200 bit/s (nexosim --pace, a UART adapter): against the bound the line sets: each
// data frame costs its command line and its answer, one after the other, of 10-bit bytes
// (target: at least 0.9). Both: the tessel process's CPU time (user + system; the component and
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
constexpr int kBitsPerByte = 10;    // start bit, 8 data bits, stop bit
constexpr double kBusRate = 250e3;  // Tessel's default timing at 20 MHz
// The command of an 8-byte extended data frame ("T" 8 digits, length, 16 digits, CR) and the
// answer of nexosim's default dialect ("Z" CR).
constexpr int kCommandBytes = 27;
constexpr int kAnswerBytes = 2;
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
};

const Setup kSetups[] = {
    {"unpaced", {}, false},
    {"paced", {"--pace"}, true},
};

Run Download(const Setup& setup) {
  Run run;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage);
  std::vector<std::string> sim_args = {"--slcan", "--exit-on-close", "--expect-complete", "--log",
                                       work.path() / "bus.log"};
  sim_args.insert(sim_args.end(), setup.options.begin(), setup.options.end());
  const bench::TesselRun tessel =
      bench::RunDownload(program.path(), work.path(), sim_args, "slcan:", kRunBound);
  run.wall_seconds = tessel.wall_seconds;
  run.cpu_seconds = tessel.cpu_seconds;
  run.failure = tessel.failure;
  if (!run.failure.empty()) return run;
  const bench::DataFrameLog log = bench::ReadDataFrameLog(work.path() / "bus.log", kBusRate);
  run.data_frames = log.data_frames;
  run.data_seconds = log.data_seconds;
  run.bus_seconds = log.bus_seconds;
  run.ok = run.data_frames == kImage.bytes / kImage.block;
  if (!run.ok) run.failure = std::to_string(run.data_frames) + " data frames on the bus";
  return run;
}

}  // namespace

int main() {
  const double line_bound = static_cast<double>(kImage.block) * kLineRate /
                            (kBitsPerByte * double{kCommandBytes + kAnswerBytes});
  std::printf("downloads of %d bytes in blocks of %d through an adapter port\n", kImage.bytes,
              kImage.block);
  std::printf("%-9s %7s %8s %8s %10s %10s %7s %13s\n", "run", "frames", "data s", "wall s",
              "payload/s", "bound/s", "ratio", "CPU us/frame");
  int failures = 0;
  for (const Setup& setup : kSetups) {
    const Run run = Download(setup);
    if (!run.ok) {
      std::printf("%-9s failed: %s\n", setup.name, run.failure.c_str());
      ++failures;
      continue;
    }
    // Payload between the first data frame's end and the last one's.
    const double payload = (run.data_frames - 1) * static_cast<double>(kImage.block);
    const double rate = payload / run.data_seconds;
    const double bound = setup.paced ? line_bound : payload / run.bus_seconds;
    std::printf("%-9s %7d %8.3f %8.3f %10.0f %10.0f %7.3f %13.1f\n", setup.name, run.data_frames,
                run.data_seconds, run.wall_seconds, rate, bound, rate / bound,
                1e6 * run.cpu_seconds / run.data_frames);
  }
  std::printf(
      "\nbounds: unpaced, the CAN bus at 250 kbit/s (each frame's bits with stuff bits and "
      "intermission);\npaced, the line at %d bit/s (%d + %d bytes a frame). Targets: ratio at "
      "least 0.9, CPU under 50 us a frame.\n",
      kLineRate, kCommandBytes, kAnswerBytes);
  return failures == 0 ? 0 : 1;
}
