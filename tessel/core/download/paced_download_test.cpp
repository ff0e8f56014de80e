// A download at the pace the target needs: the data frames keep their distance, the frames are
// the same as without a pace. Only lower bounds on time are checked: a slow machine can only
// make the gaps longer.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tessel/core/test_support/download_fixture.h"

namespace tessel {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::SentFrame;
using vireo::testing::RecordedCall;
using vireo::testing::TalvexFunction;

constexpr int32_t kTransmitControl = 0xF40;  // TXB0CON: the request is the frame's last write

class PacedDownloadTest : public test_support::DownloadFixture {
 protected:
  // Runs the download of 0x200-0x27F and 0x1000-0x1007 (blocks of 8) with `pace` lines in the
  // settings; the frames sent, and when each one's transmission was requested.
  std::vector<SentFrame> Download(const std::string& pace) {
    WriteSettings(pace, {{0x200, 0x280, 8, 8}, {0x1000, 0x1008, 8, 8}});
    requested_at_.clear();
    buffer_.Attach(device());
    auto behaviour = device().after_call;
    device().after_call = [this, behaviour](const RecordedCall& call) {
      if (call.function == TalvexFunction::kWrite && call.data.size() == 1 &&
          (call.request[4] | call.request[5] << 8) == kTransmitControl) {
        requested_at_.push_back(Clock::now());
      }
      behaviour(call);
    };
    std::vector<uint8_t> bytes(0x80);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    Run(WriteHexFile({{0x200, bytes}, {0x1000, std::vector<uint8_t>(8, 0x5A)}}));
    return Frames();
  }

  std::vector<Clock::time_point> requested_at_;
};

TEST_F(PacedDownloadTest, DataFramesKeepThePaceAndTheFramesStayTheSame) {
  const std::vector<SentFrame> unpaced = Download("");
  device().calls.clear();
  const std::vector<SentFrame> paced =
      Download("target_frame_us=3000\ntarget_row_bytes=64\ntarget_row_us=4000\n");
  EXPECT_EQ(paced, unpaced);
  EXPECT_EQ(ui_.captions().back(), "Download complete");
  ASSERT_EQ(requested_at_.size(), paced.size());

  // The data frames' requests, with the first address of each.
  std::vector<std::pair<int32_t, Clock::time_point>> data;
  int32_t address = 0;
  for (size_t i = 0; i < paced.size(); ++i) {
    if (paced[i].id == kControlId) {
      if (paced[i].data[5] == 0) address = paced[i].data[0] | paced[i].data[1] << 8;
      continue;
    }
    data.emplace_back(address, requested_at_[i]);
    address += 8;
  }
  ASSERT_EQ(data.size(), 17u);
  for (size_t i = 1; i < data.size(); ++i) {
    SCOPED_TRACE(data[i].first);
    const bool new_row = data[i].first / 64 != data[i - 1].first / 64;
    const auto least = std::chrono::microseconds(new_row ? 7000 : 3000);
    EXPECT_GE(data[i].second - data[i - 1].second, least);
  }
}

}  // namespace
}  // namespace tessel
