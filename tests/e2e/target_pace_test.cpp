// The pace a flash-writing target needs, on the bus itself: tessel with target_frame_us,
// target_row_bytes and target_row_us through an interface device and through an adapter, the
// times of nexosim's bus log. Only lower bounds are checked, with room for a frame that nexosim
// put on its bus late: a loaded machine can lengthen a gap, or shorten the one after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boot_image.h"
#include "tests/support/bus_files.h"
#include "tests/support/tessel_fixture.h"

namespace {

using test_support::Image;
using test_support::Region;

constexpr int kFrameMs = 20;
constexpr int kRowMs = 40;
constexpr uint32_t kStart = 0x800, kEnd = 0x980, kRowBytes = 64, kBlock = 8;
// A frame that starts a row comes at least this long after the one before; without its row
// pause it would come kFrameMs after, with it kFrameMs + kRowMs.
constexpr int64_t kRowGapLeastUs = (kFrameMs + kRowMs / 2) * 1000;

struct PortKind {
  const char* name;
  std::vector<std::string> nexosim_args;
  std::string prefix;
};
const PortKind kPortKinds[] = {{"interface device", {}, ""}, {"adapter", {"--slcan"}, "slcan:"}};

class TargetPaceTest : public test_support::TesselFixture {};

TEST_F(TargetPaceTest, TheRowPauseComesBeforeTheFirstFrameOfEachRowOnTheBus) {
  Image image;
  for (uint32_t a = kStart; a < kEnd; ++a) image[a] = static_cast<uint8_t>(a * 5);
  WriteHex("app.hex", image);
  WriteSettings({{static_cast<int32_t>(kStart), static_cast<int32_t>(kEnd), kBlock, 64}},
                "target_frame_us=" + std::to_string(kFrameMs * 1000) +
                    "\ntarget_row_bytes=" + std::to_string(kRowBytes) +
                    "\ntarget_row_us=" + std::to_string(kRowMs * 1000) + "\n");
  for (const PortKind& kind : kPortKinds) {
    SCOPED_TRACE(kind.name);
    const std::string port = kind.prefix + StartNexosim(kind.nexosim_args);
    ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << errors_;
    NexosimVerdict();
    // The data frames' end times, in the order of their addresses.
    std::vector<int64_t> ends;
    for (const test_support::LoggedLine& line :
         test_support::ParseCandumpLog(test_support::ReadFile(work() / "bus.log"))) {
      if (line.frame.starts_with("00000005#")) ends.push_back(line.micros);
    }
    ASSERT_EQ(ends.size(), (kEnd - kStart) / kBlock);
    for (size_t i = 1; i < ends.size(); ++i) {
      const uint32_t address = kStart + static_cast<uint32_t>(i) * kBlock;
      const int64_t gap = ends[i] - ends[i - 1];
      EXPECT_GE(gap, kFrameMs * 1000 / 2) << std::hex << "0x" << address;
      if (address % kRowBytes == 0) {
        EXPECT_GE(gap, kRowGapLeastUs) << std::hex << "0x" << address << " starts a row";
      }
    }
  }
}

}  // namespace
