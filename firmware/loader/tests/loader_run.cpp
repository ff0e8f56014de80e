#include "firmware/loader/tests/loader_run.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "nexosim/bus/boot_target.h"
#include "nexosim/target/target_script.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"

namespace loader_test {
namespace {

namespace fs = std::filesystem;

constexpr double kCyclesPerSecond = 5e6;  // 20 MHz
constexpr double kControlGap = 0.0005;    // before each control frame
constexpr long long kLogEpoch = 1700000000;

}  // namespace

void Stream::Control(uint8_t command, uint32_t address, uint16_t field) {
  now_ += kControlGap;
  frames_.push_back({now_, nexosim::bus::BootControlFrame({}, command, address, field)});
}

void Stream::Download(const Image& image, const Regions& regions, const Pace& pace) {
  Control(nexosim::bus::kBootStart, 0x200, 0);
  uint32_t sum = 0;
  std::optional<uint32_t> last_row;
  for (const auto& [start, end] : regions) {
    Control(nexosim::bus::kBootSetAddress, start, 0);
    for (uint32_t address = start; address < end; address += 8) {
      can::CanFrame frame{test_support::kDataId, true, false, 8};
      for (uint32_t k = 0; k < 8; ++k) {
        const auto byte = image.find(address + k);
        frame.data[k] = byte == image.end() ? 0xFF : byte->second;
        sum += frame.data[k];
      }
      const uint32_t row = (address + 7) / 64;
      now_ += pace.frame_s + (last_row && row != *last_row ? pace.row_s : 0);
      last_row = row;
      frames_.push_back({now_, frame});
    }
  }
  Control(nexosim::bus::kBootEnd, 0x200, static_cast<uint16_t>(0x10000 - (sum & 0xFFFF)));
  end_at_ = now_;
}

void Stream::Bunch(size_t first, size_t count, double gap) {
  for (size_t i = first; i < first + count; ++i) frames_[i].at = frames_[i - 1].at + gap;
}

void Stream::Cut(size_t count) {
  frames_.resize(count);
  now_ = frames_.back().at;
}

std::string Stream::Log() const {
  // Offsets count from the first line, which goes when the loader joins the bus: a standard
  // frame that its filters refuse anchors them at 0.
  std::string text = "(" + std::to_string(kLogEpoch) + ".000000) can0 7FF#\n";
  char piece[64];
  for (const Timed& t : frames_) {
    const auto micros = static_cast<long long>(t.at * 1e6);
    std::snprintf(piece, sizeof piece, "(%lld.%06lld) can0 %08X#", kLogEpoch + micros / 1000000,
                  micros % 1000000, t.frame.id);
    text += piece;
    for (int i = 0; i < t.frame.length; ++i) {
      std::snprintf(piece, sizeof piece, "%02X", t.frame.data[i]);
      text += piece;
    }
    text += "\n";
  }
  return text;
}

std::optional<std::string> LoaderMissing() {
  if (std::string(LOADER_GPSIM).empty()) return "gpsim is not installed";
  if (!fs::exists(LOADER_GPSIM_MODULES)) {
    return "the bench's gpsim modules are not built (gpsim-dev or glib missing)";
  }
  if (!fs::exists(LoaderImage())) return "the loader is not built (gputils missing)";
  return std::nullopt;
}

std::string LoaderImage() {
  return std::string(LOADER_IMAGE_DIR) + "/pic18f458-loader-verdict.hex";
}

Image TestApplication() {
  return test_support::ParseIntelHex(
      test_support::ReadFile(std::string(LOADER_IMAGE_DIR) + "/loader-test-app.hex"));
}

uint32_t VerdictId() { return LOADER_VERDICT_ID; }

std::string BenchLoaderImage(int kbit_per_s) {
  if (kbit_per_s == 250) return LoaderImage();
  return std::string(LOADER_IMAGE_DIR) + "/bench-pic18f458-loader-" + std::to_string(kbit_per_s) +
         "k.hex";
}

LoaderRun RunLoader(const fs::path& folder, const Stream& stream, const std::vector<double>& resets,
                    double until, uint32_t flash_from, const std::string& image) {
  std::ofstream(folder / "inject.log") << stream.Log();
  std::ofstream script(folder / "run.stc");
  script << nexosim::target::FormatTargetScript(
      {LOADER_GPSIM_MODULES,
       "--inject " + (folder / "inject.log").string() + " --log " + (folder / "bus.log").string(),
       -1, (folder / "flash.hex").string(), flash_from});
  for (double at : resets) {
    script << "break c " << static_cast<long long>(at * kCyclesPerSecond) << "\nrun\nreset\n";
  }
  script << "flash.exit_cycle = " << static_cast<long long>(until * kCyclesPerSecond) << "\nrun\n";
  script.close();
  test_support::ChildOptions options;
  options.argv = {LOADER_GPSIM,
                  "-i",
                  "-p",
                  "p18f458",
                  "-c",
                  (folder / "run.stc").string(),
                  image.empty() ? LoaderImage() : image};
  test_support::ChildProcess gpsim(options);
  LoaderRun run;
  if (gpsim.Wait(std::chrono::minutes(10)) != 0) run.error = "gpsim did not end well";
  run.output = gpsim.output();
  run.frames = test_support::ParseCandump(test_support::ReadFile(folder / "bus.log"), &run.times);
  // The log's times from the anchor, which went as the loader joined the bus.
  if (!run.times.empty()) {
    const double first = run.times.front();
    for (double& t : run.times) t -= first;
  }
  run.flash = test_support::ParseIntelHex(test_support::ReadFile(folder / "flash.hex"));
  return run;
}

uint32_t SumOf(const Image& image, const Regions& regions, uint32_t* count) {
  uint32_t sum = 0;
  *count = 0;
  for (const auto& [start, end] : regions) {
    for (uint32_t a = start; a < end; a += 8) {
      for (uint32_t k = 0; k < 8; ++k) {
        const auto byte = image.find(a + k);
        sum += byte == image.end() ? 0xFF : byte->second;
        ++*count;
      }
    }
  }
  return sum & 0xFFFF;
}

}  // namespace loader_test
