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
      {"none (250 kbit/s)", {0.00054, 0}},
  };
  std::printf("%-24s %-8s %-6s %10s %7s %9s\n", "pace", "verdict", "flash", "bytes/s", "share",
              "lag ms");
  for (const auto& p : paces) {
    loader_test::Stream stream(kStart);
    stream.Download(image, regions, p.pace);
    const loader_test::LoaderRun run =
        loader_test::RunLoader(dir, stream, {}, stream.now() + 2.0);
    double verdict_at = -1;
    std::string verdict = "none";
    for (size_t i = 0; i < run.frames.size(); ++i) {
      if (run.frames[i].id != loader_test::VerdictId()) continue;
      verdict_at = run.times[i];
      const auto& d = run.frames[i].data;
      const bool ours = d.size() == 6 && static_cast<uint32_t>(d[1] | d[2] << 8) == sum &&
                        static_cast<uint32_t>(d[3] | d[4] << 8 | d[5] << 16) == count;
      verdict = std::to_string(d[0]) + (ours ? "" : "?");
    }
    bool exact = true;
    for (const auto& [address, byte] : image) {
      const auto held = run.flash.find(address);
      exact = exact && held != run.flash.end() && held->second == byte;
    }
    // From the first data frame, which follows the start and region commands.
    const double first_data = kStart + 0.001 + p.pace.frame_s;
    const double rate = verdict_at > 0 ? count / (verdict_at - first_data) : 0;
    std::printf("%-24s %-8s %-6s %10.0f %6.2f %9.1f\n", p.name, verdict.c_str(),
                exact ? "exact" : "WRONG", rate, rate / kBoundBytesPerSecond,
                verdict_at > 0 ? (verdict_at - stream.end_at()) * 1000 : -1.0);
    std::fflush(stdout);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
