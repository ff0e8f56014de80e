// The target's verdict, whole: tessel with verdict_id set against nexosim's boot target told to
// answer (--verdict-id), through an interface device and through an adapter. Only a verdict of
// 0 is "Download complete"; a bad checksum or no answer fails the download (exit status 1) with
// the verdict in words on standard error and in --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boot_image.h"
#include "tests/support/tessel_fixture.h"

namespace {

using ::testing::HasSubstr;
using test_support::Image;
using test_support::Region;

constexpr const char* kVerdictId = "0x1ABCDEF";

struct PortKind {
  const char* name;
  std::vector<std::string> nexosim_args;
  std::string prefix;
};
const PortKind kPortKinds[] = {{"interface device", {}, ""}, {"adapter", {"--slcan"}, "slcan:"}};

class TargetVerdictTest : public test_support::TesselFixture {
 protected:
  void SetUp() override {
    Image image;
    for (uint32_t a = 0x800; a < 0xA00; ++a) image[a] = static_cast<uint8_t>(a * 13);
    WriteHex("app.hex", image);
  }
  std::string Start(const PortKind& kind, std::vector<std::string> args) {
    args.insert(args.begin(), kind.nexosim_args.begin(), kind.nexosim_args.end());
    return kind.prefix + StartNexosim(args);
  }
};

TEST_F(TargetVerdictTest, OnlyTheTargetsYesIsDownloadComplete) {
  // 0x200 bytes summing to 0xFF00 in 64 frames.
  const std::vector<Region> regions = {{0x800, 0xA00, 8, 64}};
  WriteSettings(regions, std::string("verdict_id=") + kVerdictId + "\nverdict_ms=500\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_status;
    std::string told;
    std::string json;
  } cases[] = {
      {"taken", {"--verdict-id", kVerdictId}, 0,
       "Target verdict: image taken, application marked valid",
       "\"target_verdict\": {\"verdict\": 0, \"words\": \"image taken, application marked "
       "valid\", \"target_sum\": 65280, \"target_bytes\": 512, \"host_sum\": 65280, "
       "\"host_bytes\": 512}"},
      // A target that listens for data on another identifier takes none of it.
      {"data missed", {"--verdict-id", kVerdictId, "--boot-data", "6"}, 1,
       "Target's verdict: checksum bad. Target: sum 0x0000 over 0 data bytes; Tessel: sum "
       "0xFF00 over 512 data bytes.",
       "\"target_verdict\": {\"verdict\": 1, \"words\": \"checksum bad\", \"target_sum\": "
       "0, \"target_bytes\": 0, \"host_sum\": 65280, \"host_bytes\": 512}"},
      {"no answer", {}, 1,
       "No verdict from the target on identifier 0x1ABCDEF within 500 ms. Tessel: sum 0xFF00 "
       "over 512 data bytes.",
       "\"target_verdict\": {\"verdict\": null, \"words\": \"no verdict\", \"host_sum\": 65280, "
       "\"host_bytes\": 512}"},
  };
  for (const PortKind& kind : kPortKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
      const std::string port = Start(kind, c.args);
      EXPECT_EQ(RunTessel(port, {"--json", "app.hex"}), c.exit_status) << output_ << errors_;
      NexosimVerdict();
      EXPECT_THAT(errors_, HasSubstr(c.told));
      EXPECT_THAT(output_, HasSubstr(c.json));
      if (c.exit_status != 0) {
        EXPECT_THAT(errors_, ::testing::Not(HasSubstr("Download complete")));
      }
      // The verdict is on the bus, in nexosim's log, after the end command.
      if (!c.args.empty()) {
        const std::vector<test_support::Frame> frames = BusFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().id, 0x1ABCDEFu);
        if (c.exit_status == 0) {
          EXPECT_EQ(frames.back().data, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x00, 0x02, 0x00}));
        }
      }
    }
  }
}

}  // namespace
