// The reference boot loader on a PIC18F458 in gpsim: download streams as a host sends them,
// played on the bus of the project's CAN module model at chosen times; the loader's verdict and
// the test application's frame read from the bus log, the flash from gpsim's program memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nexosim/bus/boot_target.h"
#include "tests/support/boot_image.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::Frame;
using test_support::Image;

constexpr uint32_t kVerdictId = LOADER_VERDICT_ID;
constexpr uint32_t kAppId = 0x1A5;  // the test application's
constexpr double kCyclesPerSecond = 5e6;  // 20 MHz
constexpr double kWindowSeconds = 0.84;

// When frames go on the bus, seconds from the loader's start.
struct Timed {
  double at;
  can::CanFrame frame;
};

// The pace a host keeps between data frames.
struct Pace {
  double frame_s = 0.0024;
  double row_s = 0.0021;
};

class Stream {
 public:
  explicit Stream(double start_at) : now_(start_at) {}

  // A whole download of `regions` (start, end) of `image` in 8-byte frames; the end command's
  // field is made from the sum of what was sent.
  void Download(const Image& image, const std::vector<std::pair<uint32_t, uint32_t>>& regions,
                const Pace& pace) {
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
  }
  void Wait(double seconds) { now_ += seconds; }
  double now() const { return now_; }

  // As a candump log, times from 1700000000 s on.
  std::string Log() const {
    std::string text;
    char line[64];
    for (const Timed& t : frames_) {
      const auto micros = static_cast<long long>(t.at * 1e6);
      std::snprintf(line, sizeof line, "(%lld.%06lld) can0 %08X#", 1700000000 + micros / 1000000,
                    micros % 1000000, t.frame.id);
      text += line;
      for (int i = 0; i < t.frame.length; ++i) {
        std::snprintf(line, sizeof line, "%02X", t.frame.data[i]);
        text += line;
      }
      text += "\n";
    }
    return text;
  }

 private:
  void Control(uint8_t command, uint32_t address, uint16_t field) {
    now_ += 0.0005;
    frames_.push_back(
        {now_, nexosim::bus::BootControlFrame({}, command, address, field)});
  }

  double now_;
  std::vector<Timed> frames_;
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(LOADER_GPSIM).empty()) GTEST_SKIP() << "gpsim is not installed";
    if (!fs::exists(LOADER_GPSIM_MODULES)) {
      GTEST_SKIP() << "the bench's gpsim modules are not built (gpsim-dev or glib missing)";
    }
    if (!fs::exists(Loader())) GTEST_SKIP() << "the loader is not built (gputils missing)";
    dir_ = fs::temp_directory_path() / ("loader_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty() && !getenv("KEEP")) fs::remove_all(dir_, ignored);
  }

  static std::string Loader() {
    return std::string(LOADER_IMAGE_DIR) + "/pic18f458-loader-verdict.hex";
  }

  // Runs the loader in gpsim with `stream` on the bus, resetting the PIC at each of `resets`
  // (seconds), until `until`; the bus log's frames and their times, and the flash from `from`.
  void Run(const Stream& stream, const std::vector<double>& resets, double until,
           uint32_t flash_from = 0x200) {
    std::ofstream(dir_ / "inject.log") << stream.Log();
    std::ofstream script(dir_ / "run.stc");
    // gpsim takes the configuration words of the image's unaligned record but for CONFIG2H:
    // its watchdog would run where the loader turns it off.
    script << "p18f458.CONFIG2H = 0x0E\n"
           << "frequency 20000000\n"
           << "module library " << LOADER_GPSIM_MODULES << "\n"
           << "module load can_bench can\n"
           << "can.options = \"--inject " << (dir_ / "inject.log").string() << " --log "
           << (dir_ / "bus.log").string() << "\"\n"
           << "module load flash_dump flash\n"
           << "flash.start = " << flash_from << "\n"
           << "flash.file = \"" << (dir_ / "flash.hex").string() << "\"\n";
    for (double at : resets) {
      script << "break c " << static_cast<long long>(at * kCyclesPerSecond) << "\nrun\nreset\n";
    }
    script << "flash.exit_cycle = " << static_cast<long long>(until * kCyclesPerSecond)
           << "\nrun\n";
    script.close();
    test_support::ChildOptions options;
    options.argv = {LOADER_GPSIM, "-i", "-p", "p18f458", "-c", (dir_ / "run.stc").string(),
                    Loader()};
    test_support::ChildProcess gpsim(options);
    ASSERT_EQ(gpsim.Wait(std::chrono::minutes(5)), 0) << gpsim.output();
    output_ = gpsim.output();
    times_.clear();
    frames_ = test_support::ParseCandump(test_support::ReadFile(dir_ / "bus.log"), &times_);
    flash_ = test_support::ParseIntelHex(test_support::ReadFile(dir_ / "flash.hex"));
  }

  // The frames on `id`, in order.
  std::vector<Frame> On(uint32_t id) const {
    std::vector<Frame> on;
    for (const Frame& f : frames_) {
      if (f.id == id) on.push_back(f);
    }
    return on;
  }
  // The verdict as the loader sends it.
  static Frame Verdict(uint8_t code, uint32_t sum, uint32_t count) {
    return {kVerdictId,
            {code, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
             static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
             static_cast<uint8_t>(count >> 16)}};
  }
  // The bytes of `image` the flash holds differently.
  std::vector<uint32_t> Differences(const Image& image) const {
    std::vector<uint32_t> differ;
    for (const auto& [address, byte] : image) {
      const auto held = flash_.find(address);
      if (held == flash_.end() || held->second != byte) differ.push_back(address);
    }
    return differ;
  }

  fs::path dir_;
  std::string output_;
  std::vector<Frame> frames_;
  std::vector<double> times_;
  Image flash_;
};

// The test application and two more regions, one across a row boundary and ending mid-row.
Image SampleImage() {
  Image image = test_support::ParseIntelHex(
      test_support::ReadFile(std::string(LOADER_IMAGE_DIR) + "/loader-test-app.hex"));
  std::mt19937 random(3);
  for (uint32_t a = 0x1030; a < 0x10A8; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0x7F00; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}
const std::vector<std::pair<uint32_t, uint32_t>> kRegions = {
    {0x200, 0x240}, {0x1030, 0x10A8}, {0x7F00, 0x8000}};

uint32_t SumOf(const Image& image, const std::vector<std::pair<uint32_t, uint32_t>>& regions,
               uint32_t* count) {
  uint32_t sum = 0;
  *count = 0;
  for (const auto& [start, end] : regions) {
    for (uint32_t a = start; a < end; ++a) {
      const auto byte = image.find(a);
      sum += byte == image.end() ? 0xFF : byte->second;
      ++*count;
    }
  }
  return sum & 0xFFFF;
}

TEST_F(LoaderTest, AWholeDownloadAtThePaceIsWrittenMarkedValidAndRuns) {
  const Image image = SampleImage();
  Stream stream(0.05);
  stream.Download(image, kRegions, Pace{});
  const double done = stream.now() + 0.05;
  Run(stream, {done}, done + kWindowSeconds + 0.2);
  uint32_t count = 0;
  const uint32_t sum = SumOf(image, kRegions, &count);
  EXPECT_EQ(On(kVerdictId), std::vector<Frame>{Verdict(0, sum, count)}) << output_;
  Image written;
  for (const auto& [start, end] : kRegions) {
    for (uint32_t a = start; a < end; ++a) {
      if (image.count(a)) written[a] = image.at(a);
    }
  }
  EXPECT_THAT(Differences(written), ::testing::IsEmpty());
  // After the reset and the listening window, the application sends its frame.
  EXPECT_EQ(On(kAppId), (std::vector<Frame>{{kAppId, {0xA5}}}));
}

// Bytes where the loader does not write: counted in the sum, never written, the download
// refused and the application left invalid.
TEST_F(LoaderTest, BytesWhereTheLoaderDoesNotWriteAreRefused) {
  const struct {
    const char* what;
    std::pair<uint32_t, uint32_t> region;
  } cases[] = {
      {"the loader's own block", {0x100, 0x110}},
      {"beyond the flash", {0x8000, 0x8010}},
      {"configuration words", {0x300000, 0x300008}},
      {"data EEPROM", {0xF00000, 0xF00008}},
  };
  const Image loader = test_support::ParseIntelHex(test_support::ReadFile(Loader()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = SampleImage();
    for (uint32_t a = c.region.first; a < c.region.second; ++a) image[a] = 0x00;
    std::vector<std::pair<uint32_t, uint32_t>> regions = kRegions;
    regions.insert(regions.begin() + 1, c.region);
    Stream stream(0.05);
    stream.Download(image, regions, Pace{});
    const double done = stream.now() + 0.05;
    Run(stream, {done}, done + kWindowSeconds + 0.2, 0);
    uint32_t count = 0;
    const uint32_t sum = SumOf(image, regions, &count);
    EXPECT_EQ(On(kVerdictId), std::vector<Frame>{Verdict(2, sum, count)});
    EXPECT_TRUE(On(kAppId).empty()) << "the application started";
    // The loader's own bytes are as they were.
    std::vector<uint32_t> changed;
    for (const auto& [address, byte] : loader) {
      if (address < 0x200 && flash_.count(address) && flash_.at(address) != byte) {
        changed.push_back(address);
      }
    }
    EXPECT_THAT(changed, ::testing::IsEmpty());
  }
}

}  // namespace
