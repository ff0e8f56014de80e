// The reference boot loader on a PIC18F458 in gpsim: download streams as a host sends them,
// played on the bus of the project's CAN module model at chosen times; the loader's verdict and
// the test application's frame read from the bus log, the flash from gpsim's program memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "firmware/loader/tests/loader_run.h"
#include "tests/support/bus_files.h"

namespace loader_test {
namespace {

namespace fs = std::filesystem;

constexpr double kWindowSeconds = 0.84;
constexpr double kFrameSeconds = 0.00054;  // an 8-byte frame's time on the bus at 250 kbit/s
constexpr uint8_t kVerdictLost = 3;
constexpr uint8_t kGpsimErased = 0x00;  // what gpsim's erased flash reads (0xFF on the part)

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> missing = LoaderMissing()) GTEST_SKIP() << *missing;
    dir_ = fs::temp_directory_path() / ("loader_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  void Run(const Stream& stream, const std::vector<double>& resets, double until,
           uint32_t flash_from = 0x200) {
    run_ = RunLoader(dir_, stream, resets, until, flash_from);
    ASSERT_EQ(run_.error, "") << run_.output;
  }

  // The frames on `id`, in order.
  std::vector<Frame> On(uint32_t id) const {
    std::vector<Frame> on;
    for (const Frame& f : run_.frames) {
      if (f.id == id) on.push_back(f);
    }
    return on;
  }
  // The verdict as the loader sends it.
  static Frame Verdict(uint8_t code, uint32_t sum, uint32_t count) {
    return {VerdictId(),
            {code, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
             static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
             static_cast<uint8_t>(count >> 16)}};
  }
  // The bytes of `image` the flash holds differently.
  std::vector<uint32_t> Differences(const Image& image) const {
    std::vector<uint32_t> differ;
    for (const auto& [address, byte] : image) {
      const auto held = run_.flash.find(address);
      if (held == run_.flash.end() || held->second != byte) differ.push_back(address);
    }
    return differ;
  }

  fs::path dir_;
  LoaderRun run_;
};

// The test application and two more regions, one across a row boundary and ending mid-row.
Image SampleImage() {
  Image image = TestApplication();
  std::mt19937 random(3);
  for (uint32_t a = 0x1030; a < 0x10A8; ++a) image[a] = static_cast<uint8_t>(random());
  for (uint32_t a = 0x7F00; a < 0x8000; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}
const Regions kRegions = {{0x200, 0x240}, {0x1030, 0x10A8}, {0x7F00, 0x8000}};

TEST_F(LoaderTest, AWholeDownloadAtThePaceIsWrittenMarkedValidAndRuns) {
  const Image image = SampleImage();
  Stream stream(0.05);
  stream.Download(image, kRegions, Pace{});
  const double done = stream.now() + 0.05;
  Run(stream, {done}, done + kWindowSeconds + 0.2);
  uint32_t count = 0;
  const uint32_t sum = SumOf(image, kRegions, &count);
  EXPECT_EQ(On(VerdictId()), std::vector<Frame>{Verdict(0, sum, count)}) << run_.output;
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

// A download of kRegions whose data frames all reach the loader while the second region's
// command is lost. At a pace slow enough that the loader is idle whenever a frame comes, the
// first region's last two data frames and that command follow the data frame before them back
// to back, while the loader writes its block: both receive buffers are full when the command
// arrives. The second region's data then go on where the first region ended, with a good sum.
Stream RegionCommandLost(const Image& image) {
  Stream stream(0.05);
  stream.Download(image, kRegions, Pace{0.005, 0.005});
  const size_t command = 1 + 1 + (kRegions[0].second - kRegions[0].first) / 8;  // start, region
  stream.Bunch(command - 2, 3, kFrameSeconds);
  return stream;
}

// A frame lost in the receive buffers refuses the download ("frames lost"), whatever the sum
// says, and leaves the application invalid.
TEST_F(LoaderTest, AFrameLostInTheReceiveBuffersRefusesTheDownload) {
  const Image image = SampleImage();
  uint32_t count = 0;
  const uint32_t sum = SumOf(image, kRegions, &count);
  Stream back_to_back(0.05);
  back_to_back.Download(image, kRegions, Pace{kFrameSeconds, 0});
  const struct {
    const char* what;
    Stream stream;
    bool data_whole;  // every data frame taken: the verdict comes, with the host's sum and count
  } cases[] = {
      {"back to back at 250 kbit/s, no pace", back_to_back, false},
      {"a region command lost, every data frame taken", RegionCommandLost(image), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double done = c.stream.now() + 0.2;
    Run(c.stream, {done}, done + kWindowSeconds + 0.2);
    if (c.data_whole) {
      EXPECT_EQ(On(VerdictId()), std::vector<Frame>{Verdict(kVerdictLost, sum, count)});
    }
    for (const Frame& verdict : On(VerdictId())) {  // none when the end command was lost
      ASSERT_FALSE(verdict.data.empty());
      EXPECT_EQ(verdict.data[0], kVerdictLost) << "a verdict other than frames lost";
    }
    EXPECT_TRUE(On(kAppId).empty()) << "the application started";
    EXPECT_THAT(Differences(image), ::testing::Not(::testing::IsEmpty()));
  }
}

// The start command forgets the last download: the frame it lost, and the rows it erased (a row
// in the upper half of the flash that the next download touches is erased again).
TEST_F(LoaderTest, TheStartCommandForgetsTheLastDownload) {
  const Image first = SampleImage();
  Image next = TestApplication();
  std::mt19937 random(5);
  for (uint32_t a = 0x7F00; a < 0x7F10; ++a) next[a] = static_cast<uint8_t>(random());
  const Regions next_regions = {{0x200, 0x240}, {0x7F00, 0x7F10}};
  Stream stream = RegionCommandLost(first);
  stream.Wait(0.1);
  stream.Download(next, next_regions, Pace{});
  const double done = stream.now() + 0.05;
  Run(stream, {done}, done + kWindowSeconds + 0.2);
  uint32_t first_count = 0;
  const uint32_t first_sum = SumOf(first, kRegions, &first_count);
  uint32_t next_count = 0;
  const uint32_t next_sum = SumOf(next, next_regions, &next_count);
  EXPECT_EQ(On(VerdictId()), (std::vector<Frame>{Verdict(kVerdictLost, first_sum, first_count),
                                                  Verdict(0, next_sum, next_count)}));
  EXPECT_THAT(Differences(next), ::testing::IsEmpty());
  // The first download wrote the whole row at 0x7F00; the next erased it before its 16 bytes.
  std::vector<uint32_t> kept;
  for (uint32_t a = 0x7F10; a < 0x7F40; ++a) {
    if (run_.flash.count(a) == 0 || run_.flash.at(a) != kGpsimErased) kept.push_back(a);
  }
  EXPECT_THAT(kept, ::testing::IsEmpty());
  EXPECT_EQ(On(kAppId), (std::vector<Frame>{{kAppId, {0xA5}}}));
}

// A power cut in the middle of a download, while the loader writes a block after others were
// written (the test application's among them): the application is not marked valid, so the
// loader waits through the window and after it, and the next download completes.
TEST_F(LoaderTest, APowerCutMidDownloadLeavesTheLoaderWaitingForTheNext) {
  const Image image = SampleImage();
  Stream stream(0.05);
  stream.Download(image, kRegions, Pace{});
  // The start command, the first region's command and its 8 data frames, the second region's
  // command and 3 of its data frames.
  stream.Cut(1 + 1 + 8 + 1 + 3);
  const double cut = stream.now() + 0.0005;  // the loader still writing to the flash
  stream.Wait(0.0005 + kWindowSeconds + 0.3);
  const double again = stream.now();
  stream.Download(image, kRegions, Pace{});
  const double done = stream.now() + 0.05;
  Run(stream, {cut, done}, done + kWindowSeconds + 0.2);
  uint32_t count = 0;
  const uint32_t sum = SumOf(image, kRegions, &count);
  EXPECT_EQ(On(VerdictId()), std::vector<Frame>{Verdict(0, sum, count)});
  EXPECT_THAT(Differences(image), ::testing::IsEmpty());
  // The application's one frame comes after the last reset, not after the cut.
  for (size_t i = 0; i < run_.frames.size(); ++i) {
    if (run_.frames[i].id == kAppId) {
      EXPECT_GT(run_.times[i], again) << "after the cut";
    }
  }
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
  const Image loader = test_support::ParseIntelHex(test_support::ReadFile(LoaderImage()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = SampleImage();
    for (uint32_t a = c.region.first; a < c.region.second; ++a) image[a] = 0x00;
    Regions regions = kRegions;
    regions.insert(regions.begin() + 1, c.region);
    Stream stream(0.05);
    stream.Download(image, regions, Pace{});
    const double done = stream.now() + 0.05;
    Run(stream, {done}, done + kWindowSeconds + 0.2, 0);
    uint32_t count = 0;
    const uint32_t sum = SumOf(image, regions, &count);
    EXPECT_EQ(On(VerdictId()), std::vector<Frame>{Verdict(2, sum, count)});
    EXPECT_TRUE(On(kAppId).empty()) << "the application started";
    // The loader's own bytes are as they were.
    std::vector<uint32_t> changed;
    for (const auto& [address, byte] : loader) {
      if (address < 0x200 && run_.flash.count(address) && run_.flash.at(address) != byte) {
        changed.push_back(address);
      }
    }
    EXPECT_THAT(changed, ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace loader_test
