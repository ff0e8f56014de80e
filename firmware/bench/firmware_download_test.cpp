// Whole downloads over the firmware: the built tessel with the real libvireo.so and
// libtalvex.so, through the pseudo-terminal and the firmware in gpsim, into the CAN module
// model and nexosim's boot target; judged by the target's image, the bus log and its verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "firmware/bench/gpsim_bench.h"
#include "tests/support/boot_image.h"
#include "tests/support/tessel_fixture.h"

namespace {

using firmware_bench::BenchOptions;
using firmware_bench::BenchOutcome;
using firmware_bench::GpsimBench;
using test_support::ExpectedFrames;
using test_support::Image;
using test_support::ParseIntelHex;
using test_support::ReadFile;
using test_support::Region;
using ::testing::HasSubstr;

// Gaps, a region that is no multiple of its block size, and the 64 KB boundary.
const std::vector<Region> kRegions = {
    {0x800, 0x900, 8, 32},
    {0x2000, 0x2015, 6, 6},
    {0xFFF0, 0x10010, 8, 16},
};

Image SampleImage() {
  std::mt19937 random(5);
  Image image;
  for (const Region& region : kRegions) {
    for (uint32_t a = region.start; a < region.end; ++a) image[a] = static_cast<uint8_t>(random());
  }
  return image;
}

class FirmwareDownloadTest : public test_support::TesselFixture {
 protected:
  void SetUp() override {
    if (auto missing = GpsimBench::Missing()) GTEST_SKIP() << *missing;
    WriteSettings(kRegions, "bitrate=115200\n");
    WriteHex("app.hex", image_);
  }

  // One download through the firmware with the bridge's `faults`, ending with tessel's exit
  // status `status`; the CAN model's outcome.
  BenchOutcome Download(const std::vector<std::pair<std::string, std::string>>& faults,
                        int status = 0) {
    std::string error;
    auto bench =
        GpsimBench::Start({.rate = 115200,
                           .bridge = faults,
                           .can = {"--expect-complete", "--image", (work() / "image.hex").string(),
                                   "--log", (work() / "bus.log").string()}},
                          &error);
    if (bench == nullptr) {
      ADD_FAILURE() << error;
      return {};
    }
    tessel_environment_ = {{"TALVEX_TRACE", "1"}};
    EXPECT_EQ(RunTessel(bench->port_path(), {"app.hex"}), status) << output_ << errors_;
    return bench->Finish();
  }

  void ExpectExactDownload(const BenchOutcome& outcome) {
    EXPECT_EQ(outcome.exit_status, 0) << outcome.summary;
    EXPECT_THAT(outcome.summary, HasSubstr("3 regions"));
    EXPECT_THAT(outcome.summary, HasSubstr("checksum good"));
    Image sent;
    EXPECT_EQ(BusFrames(), ExpectedFrames(image_, kRegions, &sent));  // none lost, none twice
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), sent);
  }

  const Image image_ = SampleImage();
};

TEST_F(FirmwareDownloadTest, SeveralRegionsArriveExactly) {
  const BenchOutcome outcome = Download({});
  ExpectExactDownload(outcome);
  EXPECT_THAT(errors_, HasSubstr("Download complete"));
}

// Bytes dropped and damaged both ways at the bridge: the same download, and the CAN module saw
// exactly as many register writes as on a clean line, so no write request ran twice.
TEST_F(FirmwareDownloadTest, LineFaultsRunNoRequestTwice) {
  const BenchOutcome clean = Download({});
  ExpectExactDownload(clean);
  const BenchOutcome faulty = Download({{"drop_in", "0.01"},
                                        {"damage_in", "0.01"},
                                        {"drop_out", "0.01"},
                                        {"damage_out", "0.01"},
                                        {"seed", "3"}});
  ExpectExactDownload(faulty);
  EXPECT_THAT(errors_, HasSubstr("recv damaged")) << "the line did spoil frames";
  EXPECT_GT(clean.register_writes, 0);
  EXPECT_EQ(faulty.register_writes, clean.register_writes);
}

// tessel --check reads a firmware image as any HEX file: its code, its tables and its
// configuration words.
TEST_F(FirmwareDownloadTest, TesselChecksTheImageAsAnyHexFile) {
  WriteSettings({{0x0, 0x1600, 8, 64}}, "bitrate=115200\n");  // the code and the tables
  std::string error;
  auto bench = GpsimBench::Start({.rate = 115200}, &error);
  ASSERT_NE(bench, nullptr) << error;
  EXPECT_EQ(RunTessel(bench->port_path(), {"--check", GpsimBench::ImagePath("18f458", 115200)}), 0)
      << output_ << errors_;
  EXPECT_THAT(output_, HasSubstr("Its data: "));
  EXPECT_THAT(output_, HasSubstr("1000-157F"));
  EXPECT_THAT(output_, HasSubstr("300000-30000D")) << "the configuration bytes, one record";
}

// The firmware reset (MCLR) in the middle of the download: the request under way, sent before,
// ends with "session lost", so tessel stops on its error path; the frames before the reset went
// once each, in order.
TEST_F(FirmwareDownloadTest, AResetEndsTheDownloadOnItsErrorPath) {
  const BenchOutcome outcome = Download({{"reset_after", "1500"}}, 1);
  EXPECT_THAT(output_, HasSubstr("\tCommunication failure"));
  EXPECT_THAT(errors_, ::testing::Not(HasSubstr("Download complete")));
  EXPECT_THAT(errors_, HasSubstr("status=no-session")) << "the restarted firmware said so";
  EXPECT_NE(outcome.exit_status, 0) << "no end command: the download is not complete";
  Image sent;
  const std::vector<test_support::Frame> expected = ExpectedFrames(image_, kRegions, &sent);
  const std::vector<test_support::Frame> frames = BusFrames();
  ASSERT_FALSE(frames.empty());
  ASSERT_LT(frames.size(), expected.size());
  EXPECT_EQ(frames,
            std::vector<test_support::Frame>(expected.begin(), expected.begin() + frames.size()));
}

}  // namespace
