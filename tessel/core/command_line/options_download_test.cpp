// The command line's options through whole downloads, against the component and the recording
// TALVEX: the timing registers --can-bitrate makes the component write, the port and rate
// --port and --baud make it open, a rate the module cannot make refused before any call, and
// --json's object of each outcome as a parser reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "can/bit_timing.h"
#include "talvex/talvex.h"
#include "tessel/core/command_line/invocation.h"
#include "tessel/core/command_line/json_result.h"
#include "tessel/core/test_support/download_fixture.h"
#include "tessel/core/test_support/tool.h"
#include "vireo/registers.h"

namespace tessel {
namespace {

using vireo::testing::TalvexFunction;
using Message = test_support::ScriptedFrontEnd::Message;

class OptionsDownloadTest : public test_support::DownloadFixture {
 protected:
  OptionsDownloadTest() {
    unsetenv("TALVEX_COM2");
    unsetenv("TALVEX_COM2_OSC");
    WriteSettings("", {{0x200, 0x210, 8, 8}});
    hex_ = WriteHexFile({{0x200, std::vector<uint8_t>(16, 0x11)}});
  }

  // The command line after the program's name, with the HEX file last.
  Invocation Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tessel");
    args.push_back(hex_.c_str());
    const Invocation invocation = ParseCommandLine(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(invocation.error, "");
    return invocation;
  }

  void Run(const Invocation& invocation) {
    DownloadFixture::Run(invocation.hex_file, invocation.run);
  }

  // The three bit timing registers as the component wrote them.
  std::vector<uint8_t> TimingRegisters() {
    for (const auto& call : device().calls) {
      if (call.function != TalvexFunction::kWrite) continue;
      const int32_t address = call.request[4] | call.request[5] << 8;
      if (address == vireo::kBitTimingRegister1 && call.data.size() == 3) return call.data;
    }
    return {};
  }

  std::string hex_;
};

struct RateRow {
  const char* rate;
  const char* osc;  // --osc; null: the default 20 MHz
  uint64_t bps, osc_hz;
};
void PrintTo(const RateRow& row, std::ostream* out) { *out << row.rate; }

class CanBitRateOptionTest : public OptionsDownloadTest,
                             public ::testing::WithParamInterface<RateRow> {};

TEST_P(CanBitRateOptionTest, IsWrittenAsTimingThatGivesExactlyThatRate) {
  const RateRow& r = GetParam();
  std::vector<const char*> args = {"--can-bitrate", r.rate};
  if (r.osc) args.insert(args.end(), {"--osc", r.osc});
  Run(Parse(args));
  const std::vector<uint8_t> timing = TimingRegisters();
  ASSERT_EQ(timing.size(), 3u);
  const can::BitTiming bit = can::BitTiming::FromRegisters(timing[0], timing[1], timing[2]);
  EXPECT_EQ(bit.BitRate(r.osc_hz), r.bps);
  EXPECT_EQ(r.osc_hz % (2 * (bit.prescaler + 1) * bit.quanta_per_bit), 0u);  // exactly
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
}

INSTANTIATE_TEST_SUITE_P(StandardRates, CanBitRateOptionTest,
                         ::testing::Values(RateRow{"10k", nullptr, 10'000, 20'000'000},
                                           RateRow{"20k", nullptr, 20'000, 20'000'000},
                                           RateRow{"50k", nullptr, 50'000, 20'000'000},
                                           RateRow{"100k", nullptr, 100'000, 20'000'000},
                                           RateRow{"125k", nullptr, 125'000, 20'000'000},
                                           RateRow{"250000", nullptr, 250'000, 20'000'000},
                                           RateRow{"500k", nullptr, 500'000, 20'000'000},
                                           RateRow{"800k", "16M", 800'000, 16'000'000},
                                           RateRow{"1M", nullptr, 1'000'000, 20'000'000}),
                         [](const auto& info) { return std::string("Rate") + info.param.rate; });

TEST_F(OptionsDownloadTest, ARateTheModuleCannotMakeIsRefusedWithNoCall) {
  Run(Parse({"--can-bitrate=800k"}));
  EXPECT_TRUE(device().calls.empty());
  EXPECT_EQ(window().outcome(), Outcome::kBadSetting);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Bad setting: --can-bitrate 800 kbit/s cannot be made exactly by the "
                            "CAN module at 20 MHz; the nearest it can make: 625000 bit/s and "
                            "1000000 bit/s."}));
}

TEST_F(OptionsDownloadTest, ThePortAndTheSerialRateForThisRun) {
  Run(Parse({"--port", "/dev/ttyUSB3", "--baud", "115200"}));
  ASSERT_FALSE(device().calls.empty());
  const auto& open = device().calls.front();
  EXPECT_EQ(open.function, TalvexFunction::kOpen);
  EXPECT_EQ(open.port_name, "COM2");  // the library resolves it by its own rule
  EXPECT_EQ(open.bit_rate, 115200);
  ASSERT_NE(std::getenv("TALVEX_COM2"), nullptr);
  EXPECT_STREQ(std::getenv("TALVEX_COM2"), "/dev/ttyUSB3");
  EXPECT_EQ(window().Result().port, "/dev/ttyUSB3");
  EXPECT_EQ(Messages().at(2), "Communications opened: COM2 115200bps");
}

// --json's object of a download, as jq reads it: one field a line.
std::string JqFields(const RunResult& result) {
  test_support::TempDir dir;
  const auto input = dir.Write("result.json", JsonResult(result));
  const auto output = dir.path() / "fields";
  EXPECT_EQ(test_support::RunTool({"jq", "-r",
                                   "[.outcome, .exit_status, .bytes, .port, (.regions | length), "
                                   "(.reason // \"-\")] | map(tostring) | join(\"|\")",
                                   input.string()},
                                  output),
            0);
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(OptionsDownloadTest, TheResultOfACompleteDownload) {
  if (!test_support::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  setenv("TALVEX_COM2", "/dev/ttyUSB3", 1);
  Run(Parse({"--json"}));
  EXPECT_EQ(JqFields(window().Result()), "complete|0|16|/dev/ttyUSB3|1|-\n");
  EXPECT_GE(window().Result().seconds, 0);
}

TEST_F(OptionsDownloadTest, TheResultOfAFailedDownloadTellsWhy) {
  if (!test_support::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  setenv("TALVEX_COM2", "/dev/ttyUSB3", 1);
  device().FailNextCall(TALVEX_ERR_OPEN_FAILED);
  Run(Parse({"--json"}));
  EXPECT_EQ(JqFields(window().Result()),
            "failed|1|0|/dev/ttyUSB3|1|Failed to open port: COM2 is /dev/ttyUSB3: it cannot be "
            "opened or set up as a serial port\n");
}

TEST_F(OptionsDownloadTest, TheResultOfAStoppedDownloadTellsWhoStoppedIt) {
  if (!test_support::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  // After the first data frame (the start and region commands before it).
  ui_.AtFirstYieldWhen([this] { return buffer_.frames_requested() == 3; }, Message::kEscape);
  Run(Parse({"--json"}));
  EXPECT_EQ(JqFields(window().Result()), "stopped|2|8|/dev/ttyS1|1|Stopped by Esc\n");
}

}  // namespace
}  // namespace tessel
