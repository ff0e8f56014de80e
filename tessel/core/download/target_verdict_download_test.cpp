// The target's verdict after the end command: only verdict 0 is "Download complete"; another
// verdict, or none in time, fails the download with the verdict in words and both sides' sums
// and counts. The masks and filters let only the verdict in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tessel/core/test_support/download_fixture.h"

namespace tessel {
namespace {

using vireo::testing::RecordedCall;
using vireo::testing::TalvexFunction;

constexpr int32_t kTransmitControl = 0xF40;  // TXB0CON
constexpr int32_t kTransmitCommandByte = 0xF46 + 5;
constexpr int32_t kReceive0 = 0xF60;  // RXB0CON, then the identifier, length and data
constexpr int32_t kVerdictId = 0x1ABCDEF;

class TargetVerdictDownloadTest : public test_support::DownloadFixture {
 protected:
  // Downloads 16 bytes 0x11 at 0x200 (sum 0x0110) with verdict_id set; once the end command's
  // transmission is requested the target's answer `frame` (6 bytes) is in receive buffer 0.
  void Download(std::optional<std::vector<uint8_t>> frame, const std::string& wait = "") {
    // The recording library outlives a test: its device starts afresh for each download.
    device().calls.clear();
    device().memory = {};
    buffer_.Attach(device());
    WriteSettings("verdict_id=" + std::to_string(kVerdictId) + "\n" + wait,
                  {{0x200, 0x210, 8, 8}});
    auto behaviour = device().after_call;
    device().after_call = [this, behaviour, frame](const RecordedCall& call) {
      behaviour(call);
      auto& memory = device().memory;
      const int32_t address = call.request[4] | call.request[5] << 8;
      if (!frame || call.function != TalvexFunction::kWrite || address != kTransmitControl ||
          memory[kTransmitCommandByte] != 3) {
        return;
      }
      const uint8_t id[] = {static_cast<uint8_t>(kVerdictId >> 21),
                            static_cast<uint8_t>((kVerdictId >> 13 & 0xE0) | 0x08 |
                                                 (kVerdictId >> 16 & 0x03)),
                            static_cast<uint8_t>(kVerdictId >> 8), static_cast<uint8_t>(kVerdictId)};
      memory[kReceive0] = 0x80;
      for (int i = 0; i < 4; ++i) memory[kReceive0 + 1 + i] = id[i];
      memory[kReceive0 + 5] = static_cast<uint8_t>(frame->size());
      for (size_t i = 0; i < frame->size(); ++i) memory[kReceive0 + 6 + i] = (*frame)[i];
    };
    Run(WriteHexFile({{0x200, std::vector<uint8_t>(16, 0x11)}}));
  }

  // The four bytes written to `address`, in the order of the writes.
  std::vector<std::vector<uint8_t>> WritesTo(int32_t address) {
    std::vector<std::vector<uint8_t>> writes;
    for (const RecordedCall& c : device().calls) {
      if (c.function == TalvexFunction::kWrite && (c.request[4] | c.request[5] << 8) == address) {
        writes.push_back(c.data);
      }
    }
    return writes;
  }
};

TEST_F(TargetVerdictDownloadTest, OnlyVerdictZeroIsComplete) {
  const struct {
    const char* what;
    std::optional<std::vector<uint8_t>> frame;
    Outcome outcome;
    std::string log_line;
    std::string reason;
  } cases[] = {
      {"taken", std::vector<uint8_t>{0, 0x10, 0x01, 16, 0, 0}, Outcome::kComplete,
       "Target verdict: image taken, application marked valid", ""},
      {"checksum bad", std::vector<uint8_t>{1, 0x00, 0x01, 0x0F, 0, 0}, Outcome::kError,
       "Target verdict: checksum bad",
       "Target's verdict: checksum bad. Target: sum 0x0100 over 15 data bytes; Tessel: sum "
       "0x0110 over 16 data bytes."},
      {"refused", std::vector<uint8_t>{2, 0x10, 0x01, 0x10, 0, 0}, Outcome::kError,
       "Target verdict: bytes addressed where the loader does not write were refused",
       "Target's verdict: bytes addressed where the loader does not write were refused. "
       "Target: sum 0x0110 over 16 data bytes; Tessel: sum 0x0110 over 16 data bytes."},
      // A lost region command: every data byte came, to the wrong address.
      {"frames lost", std::vector<uint8_t>{3, 0x10, 0x01, 0x10, 0, 0}, Outcome::kError,
       "Target verdict: frames were lost in the target's receive buffers",
       "Target's verdict: frames were lost in the target's receive buffers. Target: sum 0x0110 "
       "over 16 data bytes; Tessel: sum 0x0110 over 16 data bytes."},
      {"too short to be one", std::vector<uint8_t>{0, 0x10, 0x01}, Outcome::kError,
       "Target verdict: no verdict",
       "No verdict from the target on identifier 0x1ABCDEF within 100 ms. Tessel: sum 0x0110 "
       "over 16 data bytes."},
      {"none", std::nullopt, Outcome::kError, "Target verdict: no verdict",
       "No verdict from the target on identifier 0x1ABCDEF within 100 ms. Tessel: sum 0x0110 "
       "over 16 data bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Download(c.frame, "verdict_ms=100\n");
    EXPECT_EQ(window().outcome(), c.outcome);
    const std::vector<std::string> messages = Messages();
    // This run's lines are the last.
    const auto end = std::find(messages.rbegin(), messages.rend(), "Leaving the CAN bus...");
    ASSERT_NE(end + 1, messages.rend());
    EXPECT_EQ(*(end + 1), c.log_line);
    EXPECT_EQ(window().Result().reason, c.reason);
    EXPECT_EQ(ui_.captions().back(),
              c.outcome == Outcome::kComplete ? "Download complete" : "Download failed");
    ASSERT_TRUE(window().Result().target_verdict);
  }
}

TEST_F(TargetVerdictDownloadTest, MasksAndFiltersLetOnlyTheVerdictIn) {
  Download(std::vector<uint8_t>{0, 0x10, 0x01, 16, 0, 0});
  // 0x1ABCDEF in the identifier register form; every bit of the masks compared.
  const std::vector<uint8_t> id = {0x0D, 0x4B, 0xCD, 0xEF};
  const std::vector<uint8_t> all = {0xFF, 0xEB, 0xFF, 0xFF};
  for (int32_t mask : {0xF18, 0xF1C}) EXPECT_EQ(WritesTo(mask), std::vector<std::vector<uint8_t>>{all}) << mask;
  for (int32_t filter = 0xF00; filter < 0xF18; filter += 4) {
    EXPECT_EQ(WritesTo(filter), std::vector<std::vector<uint8_t>>{id}) << filter;
  }
  EXPECT_EQ(window().outcome(), Outcome::kComplete);
}

}  // namespace
}  // namespace tessel
