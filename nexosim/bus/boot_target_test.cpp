#include "nexosim/bus/boot_target.h"

#include <gtest/gtest.h>

#include <vector>

namespace nexosim::bus {
namespace {

can::CanFrame Control(uint8_t command, uint32_t address, uint16_t field, uint8_t code = 28) {
  return BootControlFrame({4, 5, code}, command, address, field);
}

can::CanFrame Data(std::vector<uint8_t> bytes) {
  can::CanFrame frame{5, true, false, static_cast<uint8_t>(bytes.size())};
  std::copy(bytes.begin(), bytes.end(), frame.data.begin());
  return frame;
}

uint16_t EndField(uint32_t sum) { return static_cast<uint16_t>(0x10000 - (sum & 0xFFFF)); }

class BootTargetTest : public ::testing::Test {
 protected:
  // Start, a region of 16 bytes at 0x200 in two frames, a region of 3 bytes at 0x12FFFE.
  void SendTwoRegions(uint16_t end_field) {
    target_.Take(Control(kBootStart, 0x200, 0));
    target_.Take(Control(kBootSetAddress, 0x200, 0));
    target_.Take(Data({1, 2, 3, 4, 5, 6, 7, 8}));
    target_.Take(Data({9, 10, 11, 12, 13, 14, 15, 16}));
    target_.Take(Control(kBootSetAddress, 0x12FFFE, 0));
    target_.Take(Data({0xF0, 0xF1, 0xF2}));
    target_.Take(Control(kBootEnd, 0x200, end_field));
  }
  static constexpr uint32_t kSum = 136 + 0xF0 + 0xF1 + 0xF2;

  BootTarget target_{{}};
};

// With a verdict identifier each end command is answered: the verdict, the target's sum and the
// count of data bytes since the start; without one, never.
TEST(BootTargetVerdictTest, TheEndCommandIsAnsweredWithTheVerdictSumAndCount) {
  const struct {
    const char* what;
    std::optional<uint32_t> verdict_id;
    uint16_t end_field;
    std::optional<can::CanFrame> answer;
  } cases[] = {
      // 18 data bytes summing to 0x00B8.
      {"good", 0x1ABCDEF, EndField(0xB8),
       can::CanFrame{0x1ABCDEF, true, false, 6, {0, 0xB8, 0x00, 18, 0, 0}}},
      {"bad", 0x7FF, 0x1234, can::CanFrame{0x7FF, true, false, 6, {1, 0xB8, 0x00, 18, 0, 0}}},
      {"none asked for", std::nullopt, EndField(0xB8), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BootTarget target({4, 5, 28, c.verdict_id});
    target.Take(Control(kBootStart, 0x200, 0));
    target.Take(Control(kBootSetAddress, 0x200, 0));
    target.Take(Data({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(target.TakeAnswer(), std::nullopt);
    target.Take(Data({9, 10, 11, 12, 13, 14, 15, 16}));
    target.Take(Control(kBootSetAddress, 0x1000, 0));
    target.Take(Data({0x10, 0x20}));
    target.Take(Control(kBootEnd, 0x200, c.end_field));
    EXPECT_EQ(target.TakeAnswer(), c.answer);
    EXPECT_EQ(target.TakeAnswer(), std::nullopt);  // once
  }
}

TEST_F(BootTargetTest, ControlFrameLayout) {
  EXPECT_EQ(Control(kBootSetAddress, 0x123456, 0),
            (can::CanFrame{4, true, false, 8, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(Control(kBootEnd, 0x200, 0xEDCC),
            (can::CanFrame{4, true, false, 8, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x03, 0xCC, 0xED}}));
}

TEST_F(BootTargetTest, TakesTheFramesAsTheHostLaysThemOut) {
  target_.Take(can::CanFrame{4, true, false, 8, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x02, 0x00, 0x00}});
  target_.Take(can::CanFrame{4, true, false, 8, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}});
  target_.Take(can::CanFrame{5, true, false, 2, {0x34, 0x12}});
  target_.Take(can::CanFrame{4, true, false, 8, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x03, 0xBA, 0xFF}});
  EXPECT_EQ(target_.image().Regions(), (std::vector<Region>{{0x123456, 0x123458}}));
  EXPECT_EQ(target_.image().At(0x123456), 0x34);
  EXPECT_TRUE(target_.Complete());  // 0x34 + 0x12 + 0xFFBA = 0x10000
}

TEST_F(BootTargetTest, BootStreamGivesTheImageAndAGoodChecksum) {
  SendTwoRegions(EndField(kSum));
  EXPECT_EQ(target_.image().Regions(), (std::vector<Region>{{0x200, 0x210}, {0x12FFFE, 0x130001}}));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(target_.image().At(0x200 + i), i + 1);
  EXPECT_EQ(target_.image().At(0x130000), 0xF2);
  EXPECT_EQ(target_.checksum(), ChecksumVerdict::kGood);
  EXPECT_TRUE(target_.Complete());
  EXPECT_EQ(target_.Summary(),
            "boot target: 2 regions 0x000200-0x00020F 0x12FFFE-0x130000, 19 bytes, 7 frames, "
            "0 malformed, checksum good");
}

TEST_F(BootTargetTest, WrongChecksumIsReported) {
  SendTwoRegions(EndField(kSum) + 1);
  EXPECT_EQ(target_.checksum(), ChecksumVerdict::kBad);
  EXPECT_FALSE(target_.Complete());
  EXPECT_EQ(target_.Summary(),
            "boot target: 2 regions 0x000200-0x00020F 0x12FFFE-0x130000, 19 bytes, 7 frames, "
            "0 malformed, checksum bad (data sum 0x035B, end field 0xFCA6)");
}

TEST_F(BootTargetTest, NoEndCommandIsNotComplete) {
  target_.Take(Control(kBootStart, 0x200, 0));
  EXPECT_EQ(target_.checksum(), ChecksumVerdict::kNoEnd);
  EXPECT_FALSE(target_.Complete());
  EXPECT_EQ(target_.Summary(),
            "boot target: 0 regions, 0 bytes, 1 frames, 0 malformed, no end command");
}

TEST_F(BootTargetTest, DownloadWithoutRegionsEndsWithChecksumZero) {
  target_.Take(Control(kBootStart, 0x200, 0));
  target_.Take(Control(kBootEnd, 0x200, 0));
  EXPECT_TRUE(target_.Complete());
}

TEST_F(BootTargetTest, MalformedFramesAreCountedNotTaken) {
  struct MalformedCase {
    const char* name;
    std::vector<can::CanFrame> frames;  // after a start and an address of 0x100
  };
  can::CanFrame short_control = Control(kBootEnd, 0, 0);
  short_control.length = 7;
  can::CanFrame standard_data = Data({1});
  standard_data.extended = false;
  can::CanFrame remote_data{5, true, true, 1};
  const MalformedCase cases[] = {
      {"control frame of 7 bytes", {short_control}},
      {"standard identifier", {standard_data}},
      {"remote frame", {remote_data}},
      {"unknown command", {Control(7, 0, 0)}},
      {"empty data frame", {Data({})}},
      {"data after the end", {Control(kBootEnd, 0, EndField(0)), Data({1})}},
      {"address after the end",
       {Control(kBootEnd, 0, EndField(0)), Control(kBootSetAddress, 0, 0)}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BootTarget target({});
    target.Take(Control(kBootStart, 0, 0));
    target.Take(Control(kBootSetAddress, 0x100, 0));
    for (const can::CanFrame& frame : c.frames) target.Take(frame);
    EXPECT_EQ(target.malformed(), 1u);
    EXPECT_TRUE(target.image().Empty());
    EXPECT_FALSE(target.Complete());
  }
}

TEST_F(BootTargetTest, DataBeforeAnyAddressIsMalformed) {
  target_.Take(Control(kBootStart, 0, 0));
  target_.Take(Data({1, 2}));
  target_.Take(Control(kBootEnd, 0, EndField(0)));
  EXPECT_EQ(target_.malformed(), 1u);
  EXPECT_EQ(target_.checksum(), ChecksumVerdict::kGood);
  EXPECT_FALSE(target_.Complete());
}

TEST_F(BootTargetTest, OtherCodesAndIdentifiersAreIgnored) {
  target_.Take(Control(kBootStart, 0, 0, 27));
  target_.Take(can::CanFrame{6, true, false, 1, {1}});
  target_.Take(can::CanFrame{0x123, false, false, 0});
  EXPECT_EQ(target_.malformed(), 0u);
  EXPECT_EQ(target_.frames(), 0u);
  target_.Take(Control(kBootSetAddress, 0, 0));  // no start was taken
  EXPECT_EQ(target_.malformed(), 1u);
}

TEST_F(BootTargetTest, StartBeginsAnImageAfresh) {
  SendTwoRegions(EndField(kSum) + 1);
  target_.Take(Control(kBootStart, 0x200, 0));
  target_.Take(Control(kBootSetAddress, 0x300, 0));
  target_.Take(Data({0xFF}));
  target_.Take(Control(kBootEnd, 0x200, EndField(0xFF)));
  EXPECT_EQ(target_.image().Regions(), (std::vector<Region>{{0x300, 0x301}}));
  EXPECT_TRUE(target_.Complete());
}

}  // namespace
}  // namespace nexosim::bus
