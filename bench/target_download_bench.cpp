// Whole downloads into the reference boot loader through an adapter at 250 kbit/s: the built
// tessel program (terminal face) with libvireo.so and libtalvex.so and the example settings for
// the loader (examples/loader.INI, its pace and verdict as they stand), TALVEX_COM2=slcan:<pty>,
// into nexosim --slcan --target-firmware (the loader image that sends its verdict, a PIC18F458
// in gpsim on nexosim's bus) --target-flash OUT.hex --log bus.log.
//
// The image fills the application area, 0x200 to 0x7FFF (32,256 bytes): random bytes, with the
// loader's test application at its place from 0x200, since nexosim resets the target after the
// download and starts what the loader marked valid (random bytes run as code stop gpsim).
//
// Each run: tessel's outcome ("Download complete" with the verdict 0 and the target's sum and
// count equal to ours), whether OUT.hex holds the image from 0x200 on, whether the application
// ran after the reset, the data frames, the time from the first data frame on the bus to the
// last ("frames s") and to the verdict frame on the bus ("verdict s"), and the payload rate
// over the latter, against the flash's own bound (a 64-byte row costs one row erase
// and eight block writes of 2 ms each on the part: 3,556 bytes/s; target: at least 0.6) and
// against the pace's own (the bytes over the time tessel --check says the data frames take at
// the pace). Options: --runs N (5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/data_frame_log.h"
#include "bench/tessel_download.h"
#include "firmware/loader/tests/loader_run.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tests/support/boot_image.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr uint32_t kStart = 0x200, kEnd = 0x8000;  // the application area, end exclusive
constexpr double kBusRate = 250e3;
constexpr double kFlashBound = 64 / (9 * 0.002);  // bytes/s
constexpr milliseconds kRunBound{120000};

struct Run {
  std::string failure;  // empty when the download was complete, the verdict 0 with our sums
  std::string verdict = "none";  // its code
  bool exact = false;
  bool app_ran = false;
  int data_frames = 0;
  double data_seconds = 0;  // first to last data frame
  double seconds = 0;       // first data frame to the verdict
  double rate = 0;
};

// The image tessel sends: random bytes with the test application over them.
test_support::Image MakeImage() {
  const std::vector<uint8_t> random = bench::RandomBytes(kEnd - kStart);
  test_support::Image image;
  for (uint32_t a = kStart; a < kEnd; ++a) image[a] = random[a - kStart];
  for (const auto& [address, byte] : loader_test::TestApplication()) image[address] = byte;
  return image;
}

// What tessel --check says the data frames take at the settings' pace, in seconds; 0 when it
// says nothing of it. The port named goes nowhere: only the settings and the image matter here.
double PacedSeconds(const fs::path& program) {
  test_support::ChildProcess check(test_support::ChildOptions{
      {program / "tessel", "--check", "app.hex"},
      {{"TALVEX_COM2", "slcan:" + (program / "no-port").string()}, {"TESSEL_UI", "terminal"}},
      false,
      program});
  check.Wait(milliseconds(30000));
  const std::string said = "take at least ";
  const size_t at = check.output().find(said);
  return at == std::string::npos ? 0 : std::strtod(check.output().c_str() + at + said.size(),
                                                    nullptr);
}

Run Download(const fs::path& program, const test_support::Image& image, uint32_t sum,
             uint32_t count) {
  Run run;
  tessel::test_support::TempDir work;
  const fs::path flash = work.path() / "flash.hex", bus_log = work.path() / "bus.log";
  const bench::TesselRun tessel = bench::RunDownload(
      program, work.path(),
      {"--slcan", "--exit-on-close", "--target-firmware", loader_test::LoaderImage(),
       "--target-flash", flash, "--log", bus_log},
      "slcan:", kRunBound);

  const bench::DataFrameLog log =
      bench::ReadDataFrameLog(bus_log, kBusRate, loader_test::VerdictId());
  run.data_frames = log.data_frames;
  run.data_seconds = log.data_seconds;
  bool sums_agree = false;
  if (log.verdict && !log.verdict->empty()) {
    const std::vector<uint8_t>& v = *log.verdict;
    sums_agree = v.size() == 6 && static_cast<uint32_t>(v[1] | v[2] << 8) == sum &&
                 static_cast<uint32_t>(v[3] | v[4] << 8 | v[5] << 16) == count;
    run.verdict = std::to_string(v[0]);
    run.seconds = log.verdict_seconds;
    if (run.seconds > 0) run.rate = count / run.seconds;
  }
  const test_support::Image held = test_support::ParseIntelHex(test_support::ReadFile(flash));
  run.exact = std::all_of(image.begin(), image.end(), [&](const auto& byte) {
    const auto at = held.find(byte.first);
    return at != held.end() && at->second == byte.second;
  });
  for (const test_support::Frame& f : test_support::ParseCandump(test_support::ReadFile(bus_log))) {
    run.app_ran = run.app_ran || f.id == loader_test::kAppId;
  }

  if (!tessel.failure.empty()) {
    run.failure = tessel.failure;
  } else if (tessel.errors.find("Download complete") == std::string::npos) {
    run.failure = "tessel did not say \"Download complete\": " + tessel.errors;
  } else if (run.verdict != "0") {
    run.failure = "the verdict on the bus is " + run.verdict;
  } else if (!sums_agree) {
    run.failure = "the verdict's sum or count is not the image's";
  }
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (const std::optional<std::string> missing = loader_test::LoaderMissing()) {
    std::printf("bench_target_download: skipped: %s\n", missing->c_str());
    return 0;
  }

  tessel::test_support::TempDir program;
  bench::CopyProgram(program.path());
  fs::copy_file(LOADER_SETTINGS, program.path() / "tessel.INI");
  const test_support::Image image = MakeImage();
  std::vector<uint8_t> bytes;
  for (const auto& [address, byte] : image) bytes.push_back(byte);
  bench::WriteImage(program.path(), kStart, bytes);
  uint32_t count = 0;
  const uint32_t sum = loader_test::SumOf(image, {{kStart, kEnd}}, &count);
  const double paced_seconds = PacedSeconds(program.path());
  const double pace_bound = paced_seconds > 0 ? count / paced_seconds : 0;

  std::printf(
      "%u bytes (0x%X to 0x%X) in blocks of 8 into the reference loader through an adapter at "
      "250 kbit/s,\nexamples/loader.INI's pace: the data frames take at least %.3f s (tessel "
      "--check)\n",
      count, kStart, kEnd - 1, paced_seconds);
  std::printf("%-4s %-18s %-7s %-6s %-4s %7s %8s %9s %9s %9s %8s\n", "run", "outcome", "verdict",
              "flash", "app", "frames", "frames s", "verdict s", "bytes/s", "of flash", "of pace");
  int failures = 0;
  std::vector<double> rates;
  for (int r = 1; r <= runs; ++r) {
    const Run run = Download(program.path(), image, sum, count);
    const bool complete = run.failure.empty();
    std::printf("%-4d %-18s %-7s %-6s %-4s %7d %8.3f %9.3f %9.0f %9.3f %8.3f\n", r,
                complete ? "Download complete" : "failed", run.verdict.c_str(),
                run.exact ? "exact" : "WRONG", run.app_ran ? "ran" : "no", run.data_frames,
                run.data_seconds, run.seconds, run.rate, run.rate / kFlashBound,
                pace_bound > 0 ? run.rate / pace_bound : 0);
    if (!complete || !run.exact) {
      std::printf("     %s\n", complete ? "the flash does not hold the image" : run.failure.c_str());
      ++failures;
    } else {
      rates.push_back(run.rate);
    }
    std::fflush(stdout);
  }
  const double median = Median(rates);
  std::printf(
      "\nmedian of %zu: %.0f bytes/s; the flash's bound 64 bytes per 9 x 2 ms = %.0f bytes/s: "
      "%.3f (target 0.6);\nthe pace's bound %u bytes in %.3f s = %.0f bytes/s: %.3f\n",
      rates.size(), median, kFlashBound, median / kFlashBound, count, paced_seconds, pace_bound,
      pace_bound > 0 ? median / pace_bound : 0);
  return failures == 0 ? 0 : 1;
}
