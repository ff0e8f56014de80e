// bench_loader: 32 KB into the reference boot loader on a PIC18F458 in gpsim, the data frames at
// a pace, against the flash's own bound: a 64-byte row costs one erase and eight block writes
// of 2 ms each, 3.56 KB/s. For each pace: the verdict, whether the flash holds the image, the
// payload rate from the first data frame to the verdict, its share of the bound, and how long
// after the end command the verdict came (the loader's backlog at the end).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "firmware/loader/tests/loader_run.h"

namespace {

namespace fs = std::filesystem;
using loader_test::Pace;

constexpr double kBoundBytesPerSecond = 64 / (9 * 0.002);
constexpr double kStart = 0.05;

}  // namespace

int main() {
  if (const std::optional<std::string> missing = loader_test::LoaderMissing()) {
    std::printf("bench_loader: skipped: %s\n", missing->c_str());
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench_loader_" + std::to_string(getpid()));
  fs::create_directories(dir);
  loader_test::Image image;
  std::mt19937 random(11);
  for (uint32_t a = 0x200; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(random());
  const loader_test::Regions regions = {{0x200, 0x8000}};
  uint32_t count = 0;
  const uint32_t sum = loader_test::SumOf(image, regions, &count);

  // One download at `pace` into the loader at `kbit` kbit/s: its verdict code (-1: none, -2:
  // not ours), whether the flash holds the image, the payload rate and the verdict's lag.
  struct Outcome {
    int verdict = -1;
    bool exact = true;
    double rate = 0;
    double lag_ms = -1;
  };
  auto download = [&](const Pace& pace, int kbit) {
    loader_test::Stream stream(kStart);
    stream.Download(image, regions, pace);
    const loader_test::LoaderRun run = loader_test::RunLoader(
        dir, stream, {}, stream.now() + 2.0, 0x200, loader_test::BenchLoaderImage(kbit));
    Outcome o;
    double verdict_at = -1;
    for (size_t i = 0; i < run.frames.size(); ++i) {
      if (run.frames[i].id != loader_test::VerdictId()) continue;
      verdict_at = run.times[i];
      const auto& d = run.frames[i].data;
      const bool ours = d.size() == 6 && static_cast<uint32_t>(d[1] | d[2] << 8) == sum &&
                        static_cast<uint32_t>(d[3] | d[4] << 8 | d[5] << 16) == count;
      o.verdict = ours ? d[0] : -2;
    }
    for (const auto& [address, byte] : image) {
      const auto held = run.flash.find(address);
      o.exact = o.exact && held != run.flash.end() && held->second == byte;
    }
    // From the first data frame, which follows the start and region commands.
    const double first_data = kStart + 0.001 + pace.frame_s;
    if (verdict_at > 0) {
      o.rate = count / (verdict_at - first_data);
      o.lag_ms = (verdict_at - stream.end_at()) * 1000;
    }
    return o;
  };
  auto verdict_text = [](int v) {
    return v == -1 ? std::string("none") : v == -2 ? std::string("wrong") : std::to_string(v);
  };

  const struct {
    const char* name;
    Pace pace;
  } paces[] = {
      {"examples/loader.INI", {0.0023, 0.0022}},
      {"2.2 ms + 2.1 ms a row", {0.0022, 0.0021}},
      {"2.1 ms + 2.1 ms a row", {0.0021, 0.0021}},
      {"2.4 ms, no row pause", {0.0024, 0}},
      {"2.0 ms + 2.0 ms a row", {0.0020, 0.0020}},
      {"1.8 ms + 2.0 ms a row", {0.0018, 0.0020}},
      {"none (back to back)", {0.00054, 0}},
  };
  std::printf("At 250 kbit/s:\n%-24s %-8s %-6s %10s %7s %9s\n", "pace", "verdict", "flash",
              "bytes/s", "share", "lag ms");
  for (const auto& p : paces) {
    const Outcome o = download(p.pace, 250);
    std::printf("%-24s %-8s %-6s %10.0f %6.2f %9.1f\n", p.name, verdict_text(o.verdict).c_str(),
                o.exact ? "exact" : "WRONG", o.rate, o.rate / kBoundBytesPerSecond, o.lag_ms);
    std::fflush(stdout);
  }
  // The least pace (a row pause as long as the frame pause) that gets the image in whole, in
  // steps of 50 us; gpsim's simulated time makes every run of a pace the same.
  std::printf("\nLeast pace, frame and row pause alike, 50 us steps:\n%-10s %-10s %10s %7s\n",
              "kbit/s", "pace ms", "bytes/s", "share");
  for (int kbit : {125, 250, 500}) {
    for (int us = 1900; us <= 2600; us += 50) {
      const double s = us * 1e-6;
      const Outcome o = download({s, s}, kbit);
      if (o.verdict != 0 || !o.exact) continue;
      std::printf("%-10d %-10.2f %10.0f %6.2f\n", kbit, us / 1000.0, o.rate,
                  o.rate / kBoundBytesPerSecond);
      std::fflush(stdout);
      break;
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
