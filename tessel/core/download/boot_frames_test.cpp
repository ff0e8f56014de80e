// The boot protocol frames as the component puts them into transmit buffer 0: control frames,
// the data frames of one region with its byte sum and progress, and the abort flag.
#include <gtest/gtest.h>

#include "automation/dispatch_proxy.h"
#include "tessel/core/test_support/download_fixture.h"

namespace tessel {
namespace {

using test_support::SentFrame;
using Message = test_support::ScriptedFrontEnd::Message;

class BootFramesTest : public test_support::DownloadFixture {
 protected:
  void SetUp() override {
    F_Feedback& w = window();
    w.BootControlId = kControlId;
    w.BootCode = kBootCode;
    w.WatchdogMax = 10;
    automation::DispatchProxy(*CANComm1_).Call(zantCAN::dispid::OpenComm);
  }
};

TEST_F(BootFramesTest, ControlFrameCarriesAddressCodeCommandAndData) {
  struct Row {
    int32_t id, address;
    uint8_t code, command;
    int32_t data;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {4, 0x123456, 28, 0, 0, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}},
      {4, 0x200, 28, 3, 0xEDCC, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x03, 0xCC, 0xED}},
      {4, 0x200, 28, 3, 0x10000, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x03, 0x00, 0x00}},
      // Bits above 23 of the address and above 15 of the data are not sent.
      {0x1FFFFFFF, 0x7F123456, 255, 2, 0x123456, {0x56, 0x34, 0x12, 0, 0xFF, 0x02, 0x56, 0x34}},
      // Negative values divide toward zero before their byte is taken.
      {4, -256, 1, 0, -1, {0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x00}},
      {4, -1, 1, 0, -257, {0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF}},
  };
  std::vector<SentFrame> expected;
  for (const Row& r : rows) {
    window().WriteControl(r.id, r.address, r.code, r.command, r.data);
    expected.push_back({r.id, true, false, 8, r.bytes});
  }
  EXPECT_EQ(Frames(), expected);
}

TEST_F(BootFramesTest, RegionIsSentInWholeBlocksWithItsSumAndProgress) {
  // The image holds the low byte of each address from 0x200 to 0x23F, nothing beyond.
  std::vector<uint8_t> bytes(0x40);
  for (int i = 0; i < 0x40; ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string file = WriteHexFile({{0x200, bytes}});
  auto run = [](uint8_t first, int count) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
    return v;
  };
  struct Row {
    int32_t start, end;
    uint8_t block;
    int16_t progress;
    std::vector<SentFrame> data;
    int32_t sum;
    std::vector<std::string> progress_calls;
  };
  const Row rows[] = {
      {0x200,
       0x210,
       8,
       16,
       {DataFrame(run(0x00, 8)), DataFrame(run(0x08, 8))},
       120,
       {"max 16", "min 0", "value 16"}},
      // A short region still sends a whole block, read past its end.
      {0x200, 0x201, 8, 16, {DataFrame(run(0x00, 8))}, 28, {"max 1", "min 0"}},
      // Progress where the next absolute address is a multiple of the step: 0x210, 0x220...
      {0x208,
       0x238,
       8,
       16,
       {DataFrame(run(0x08, 8)), DataFrame(run(0x10, 8)), DataFrame(run(0x18, 8)),
        DataFrame(run(0x20, 8)), DataFrame(run(0x28, 8)), DataFrame(run(0x30, 8))},
       1512,
       {"max 48", "min 0", "value 8", "value 24", "value 40"}},
      // The file has no bytes past 0x23F: they are sent and summed as 0xFF.
      {0x23C,
       0x242,
       3,
       1,
       {DataFrame({0x3C, 0x3D, 0x3E}), DataFrame({0x3F, 0xFF, 0xFF})},
       756,
       {"max 6", "min 0", "value 3", "value 6"}},
      {0x210, 0x200, 8, 16, {}, 0, {"max -16", "min 0"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.start << ".." << r.end);
    device().calls.clear();
    ui_ = {};
    ui_.SetEvents(&window());
    EXPECT_EQ(window().WriteMemory(file, kControlId, kDataId, kBootCode, r.start, r.end, r.block,
                                   r.progress),
              r.sum);
    std::vector<SentFrame> expected{ControlFrame(r.start, 0)};
    expected.insert(expected.end(), r.data.begin(), r.data.end());
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(ui_.progress(), r.progress_calls);
  }
}

TEST_F(BootFramesTest, SumWrapsAtSixteenBits) {
  // 257 bytes of 0xFF and one 0x01 add up to 0x10000.
  std::vector<uint8_t> bytes(257, 0xFF);
  bytes.push_back(0x01);
  const std::string file = WriteHexFile({{0x1000, bytes}});
  EXPECT_EQ(window().WriteMemory(file, kControlId, kDataId, kBootCode, 0x1000, 0x1000 + 258, 6, 6),
            0);
  EXPECT_EQ(Frames().size(), 1u + 43u);
}

TEST_F(BootFramesTest, FrameWaitingForTheBufferIsNotSentOnceAborted) {
  const std::string file = WriteHexFile({{0, std::vector<uint8_t>(16, 0xAA)}});
  // The first frame never leaves the buffer; Esc comes at the first yield of the next wait.
  buffer_.stall_from = 0;
  ui_.AtFirstYieldWhen([this] { return buffer_.busy_polls_seen() > 0; }, Message::kEscape);
  window().WriteControl(kControlId, 0x200, kBootCode, 2, 0);
  window().WriteControl(kControlId, 0x200, kBootCode, 3, 0);
  EXPECT_EQ(window().AbortFlag, automation::kTrue);
  // Already aborted: only the progress range is set.
  EXPECT_EQ(window().WriteMemory(file, kControlId, kDataId, kBootCode, 0, 16, 8, 8), 0);
  EXPECT_EQ(Frames(), (std::vector<SentFrame>{ControlFrame(0x200, 2)}));
  EXPECT_EQ(ui_.progress(), (std::vector<std::string>{"max 16", "min 0"}));
}

TEST_F(BootFramesTest, DataFrameWaitingForTheBufferIsNotSentOnceAborted) {
  const std::string file = WriteHexFile({{0, std::vector<uint8_t>(24, 0xAA)}});
  // Every frame waits two polls; Esc at the first yield of the wait for the second data frame.
  buffer_.busy_polls = 2;
  ui_.AtFirstYieldWhen(
      [this] { return buffer_.frames_requested() == 2 && buffer_.busy_polls_seen() == 1; },
      Message::kEscape);
  EXPECT_EQ(window().WriteMemory(file, kControlId, kDataId, kBootCode, 0, 24, 8, 8),
            16 * 0xAA);  // the second block was read whole, though not sent
  EXPECT_EQ(Frames(),
            (std::vector<SentFrame>{ControlFrame(0, 0),
                                    DataFrame({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA})}));
  EXPECT_EQ(ui_.progress(), (std::vector<std::string>{"max 24", "min 0", "value 8", "value 16"}));
}

}  // namespace
}  // namespace tessel
