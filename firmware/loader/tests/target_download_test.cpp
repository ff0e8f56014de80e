// Whole downloads by tessel into the reference boot loader running in gpsim on nexosim's bus
// (nexosim --target-firmware), with the pace and verdict of the example settings for the loader:
// the flash read back, the loader's verdict on the bus and in tessel's words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/loader/tests/loader_run.h"
#include "tests/kernel/guest_test.h"
#include "tests/kernel/guest_vcan.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"
#include "tests/support/tessel_fixture.h"

namespace loader_test {
namespace {

using test_support::Region;
using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<Region> kRegions = {
    {0x200, 0x240, 8, 64}, {0x1030, 0x10A8, 8, 64}, {0x7F00, 0x8000, 8, 64}};

// How long tessel waits for the verdict of a PIC that gpsim runs behind the wall clock.
constexpr int kLateVerdictMs = 30000;
// The same in a guest kernel under software emulation, where gpsim and the bench's module (with
// the sanitizers, in that build) run several times slower again.
constexpr int kLateVerdictInGuestMs = 120000;

// The example settings for the loader (its pace and verdict), with `regions`; without the pace
// when `paced` is false; the verdict awaited `verdict_ms` when set.
std::string LoaderSettings(const std::vector<Region>& regions, bool paced,
                           std::optional<int> verdict_ms = std::nullopt) {
  std::ifstream example(LOADER_SETTINGS);
  if (!example) ADD_FAILURE() << LOADER_SETTINGS << " cannot be read";
  std::string text;
  for (std::string line; std::getline(example, line) && !line.starts_with("mem_regions=");) {
    if (!paced && line.starts_with("target_")) continue;
    if (verdict_ms && line.starts_with("verdict_ms="))
      line = "verdict_ms=" + std::to_string(*verdict_ms);
    text += line + "\n";
  }
  const std::string ours = test_support::SettingsText(regions, "");
  return text + ours.substr(ours.find("mem_regions="));
}

struct PortKind {
  const char* name;
  std::vector<std::string> nexosim_args;
  std::string prefix;
};
const PortKind kInterfaceDevice = {"interface device", {}, ""};
const PortKind kAdapter = {"adapter", {"--slcan"}, "slcan:"};

class TargetDownloadTest : public test_support::TesselFixture {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> missing = LoaderMissing()) GTEST_SKIP() << *missing;
    image_ = TestApplication();
    for (uint32_t a = 0x1030; a < 0x10A8; ++a) image_[a] = static_cast<uint8_t>(a * 7 + 3);
    for (uint32_t a = 0x7F00; a < 0x7FF0; ++a) image_[a] = static_cast<uint8_t>(a ^ 0x5A);
    WriteHex("app.hex", image_);
  }

  // Downloads `regions` into the loader through `kind`; tessel's exit status.
  int Download(const PortKind& kind, const std::vector<Region>& regions, bool paced = true) {
    // A loaded machine slows the PIC in gpsim down, never its frames' spacing: its verdict may
    // come late by the wall clock. Unpaced, frames are lost whatever the load.
    std::ofstream(program() / "tessel.INI")
        << LoaderSettings(regions, paced, paced ? std::optional(kLateVerdictMs) : std::nullopt);
    std::vector<std::string> args = kind.nexosim_args;
    args.insert(args.end(), {"--target-firmware", LoaderImage(), "--target-flash",
                             (work() / "flash.hex").string()});
    const std::string port = kind.prefix + StartNexosim(args);
    const int status = RunTessel(port, {"--json", "app.hex"});
    const int nexosim_status = NexosimVerdict();
    // The boot target model still watches the bus: a good download is complete to it too.
    if (status == 0) {
      EXPECT_EQ(nexosim_status, 0) << summary_;
    }
    EXPECT_EQ(errors_.find("Download complete") != std::string::npos, status == 0) << errors_;
    flash_ = test_support::ParseIntelHex(test_support::ReadFile(work() / "flash.hex"));
    return status;
  }
  // On a machine so loaded that nexosim reads the host's frames late, frames the host spaced go
  // on the bus back to back (a pseudo-terminal keeps no times), and the loader loses some, as it
  // would behind an adapter that bunched them: tessel then fails the download on the verdict
  // (or on none, when the end command was among them). Such a download is repeated, as a user
  // would repeat it, up to kAttempts in all.
  int DownloadAsAUserWould(const PortKind& kind, const std::vector<Region>& regions) {
    constexpr int kAttempts = 3;
    int status = 1;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      status = Download(kind, regions);
      const bool lost = errors_.find("Target's verdict: frames were lost") != std::string::npos ||
                        errors_.find("No verdict from the target") != std::string::npos;
      if (status == 0 || !lost) break;
      std::cerr << kind.name << ": attempt " << attempt << " lost frames:\n" << errors_;
    }
    return status;
  }
  // The frames on `id` on the bus, in order.
  std::vector<test_support::Frame> On(uint32_t id) const {
    std::vector<test_support::Frame> on;
    for (const test_support::Frame& f : BusFrames()) {
      if (f.id == id) on.push_back(f);
    }
    return on;
  }
  std::vector<test_support::Frame> Verdicts() const { return On(VerdictId()); }
  // The addresses of `regions` where the flash holds other than what tessel sends (the image's
  // byte, or 0xFF where it has none).
  std::vector<uint32_t> Differences(const std::vector<Region>& regions) const {
    std::vector<uint32_t> differ;
    for (const Region& r : regions) {
      for (uint32_t a = r.start; a < r.end; ++a) {
        const auto sent = image_.find(a);
        const auto held = flash_.find(a);
        if (held == flash_.end() || held->second != (sent == image_.end() ? 0xFF : sent->second)) {
          differ.push_back(a);
        }
      }
    }
    return differ;
  }

  test_support::Image image_;
  test_support::Image flash_;
};

TEST_F(TargetDownloadTest, SeveralRegionsAreWrittenAndTheLoaderSaysTaken) {
  for (const PortKind& kind : {kInterfaceDevice, kAdapter}) {
    SCOPED_TRACE(kind.name);
    ASSERT_EQ(DownloadAsAUserWould(kind, kRegions), 0) << errors_;
    EXPECT_THAT(errors_, HasSubstr("Download complete"));
    EXPECT_THAT(output_, HasSubstr("\"target_verdict\": {\"verdict\": 0, \"words\": \"image "
                                   "taken, application marked valid\""));
    const std::vector<test_support::Frame> verdicts = Verdicts();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].data[0], 0);
    EXPECT_THAT(Differences(kRegions), ::testing::IsEmpty());
    // nexosim resets the target once tessel has gone: the application runs and says so.
    EXPECT_EQ(On(kAppId), (std::vector<test_support::Frame>{{kAppId, {0xA5}}}));
  }
}

// SocketCAN in a real kernel: nexosim's node with the loader on vcan0, which it serves through
// the interface; the target is reset as nexosim is stopped.
TEST_F(TargetDownloadTest, ThroughVcanTheLoaderTakesTheImageAndItsApplicationRuns) {
  if (!kernel_test::InGuest()) return kernel_test::RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(kernel_test::AddVcan("vcan0"));
  std::ofstream(program() / "tessel.INI") << LoaderSettings(kRegions, true, kLateVerdictInGuestMs);
  nexosim_ = std::make_unique<test_support::ChildProcess>(test_support::ChildOptions{
      {test_support::NexosimCommand(work())[0], "--socketcan", "vcan0", "--target-firmware",
       LoaderImage(), "--target-flash", (work() / "flash.hex").string(), "--log",
       (work() / "bus.log").string()},
      {},
      false});
  ASSERT_EQ(test_support::NexosimPort(*nexosim_), "vcan0") << nexosim_->errors();
  EXPECT_EQ(RunTessel("socketcan:vcan0", {"app.hex"}), 0) << errors_;
  EXPECT_THAT(output_ + errors_,
              HasSubstr("Target verdict: image taken, application marked valid"));
  nexosim_->Signal(SIGTERM);
  EXPECT_EQ(NexosimVerdict(), 0) << nexosim_->errors();
  flash_ = test_support::ParseIntelHex(test_support::ReadFile(work() / "flash.hex"));
  EXPECT_THAT(Differences(kRegions), ::testing::IsEmpty());
  EXPECT_EQ(On(kAppId), (std::vector<test_support::Frame>{{kAppId, {0xA5}}}));
}

TEST_F(TargetDownloadTest, ARegionInTheLoadersOwnBlockFailsTheDownload) {
  std::vector<Region> regions = kRegions;
  regions.insert(regions.begin(), {0x100, 0x110, 8, 64});
  EXPECT_EQ(Download(kInterfaceDevice, regions), 1) << errors_;
  EXPECT_THAT(errors_, HasSubstr("Target's verdict: bytes addressed where the loader does not "
                                 "write were refused"));
  EXPECT_THAT(errors_, Not(HasSubstr("Download complete")));
  const std::vector<test_support::Frame> verdicts = Verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].data[0], 2);
  // The rest is written all the same; the application stays invalid.
  EXPECT_THAT(Differences(kRegions), ::testing::IsEmpty());
  EXPECT_THAT(On(kAppId), ::testing::IsEmpty()) << "the application started";
}

TEST_F(TargetDownloadTest, AnAdapterWithoutThePaceNeverSaysComplete) {
  // Back-to-back frames at 250 kbit/s outrun the loader's flash writes.
  EXPECT_EQ(Download(kAdapter, kRegions, /*paced=*/false), 1) << errors_;
  EXPECT_THAT(errors_, Not(HasSubstr("Download complete")));
  EXPECT_THAT(errors_,
              ::testing::AnyOf(HasSubstr("Target's verdict: frames were lost in the target's "
                                         "receive buffers"),
                               HasSubstr("Target's verdict: checksum bad"),
                               HasSubstr("No verdict from the target")));
}

TEST_F(TargetDownloadTest, AnImageGpsimCouldNotLoadIsRefused) {
  const struct {
    const char* text;
    const char* told;
  } cases[] = {
      {"garbage\n", "line 1 is no Intel HEX record"},
      {":020000040000FA\n:0202000012D020\n:00000001FF\n", "line 2: bad checksum"},
      {":020000040000FA\n", "no end record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    std::ofstream(work() / "bad.hex") << c.text;
    test_support::ChildProcess nexosim(
        test_support::ChildOptions{{test_support::NexosimCommand(work())[0], "--target-firmware",
                                    (work() / "bad.hex").string()},
                                   {},
                                   false});
    EXPECT_EQ(nexosim.Wait(std::chrono::seconds(30)), 1);
    EXPECT_THAT(nexosim.errors(), HasSubstr(c.told));
  }
}

}  // namespace
}  // namespace loader_test
