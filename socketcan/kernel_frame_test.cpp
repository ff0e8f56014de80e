#include "socketcan/kernel_frame.h"

#include <gtest/gtest.h>
#include <linux/can/error.h>

#include <cstring>
#include <vector>

namespace socketcan {
namespace {

can::CanFrame Frame(uint32_t id, bool extended, bool remote, uint8_t length,
                    std::vector<uint8_t> data = {}) {
  can::CanFrame frame{id, extended, remote, length, {}};
  std::copy(data.begin(), data.end(), frame.data.begin());
  return frame;
}

struct ToKernelCase {
  const char* name;
  can::CanFrame frame;
  canid_t id;
  uint8_t len;
  std::vector<uint8_t> data;  // all 8 bytes of the kernel's struct
};

TEST(KernelFrameTest, FramesReachTheKernelsStructAsItHoldsThem) {
  const ToKernelCase cases[] = {
      {"standard",
       Frame(0x123, false, false, 2, {0xAB, 0xCD}),
       0x123,
       2,
       {0xAB, 0xCD, 0, 0, 0, 0, 0, 0}},
      {"extended",
       Frame(0x18DAF110, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
       0x18DAF110 | CAN_EFF_FLAG,
       8,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"remote keeps its length, carries no data",
       Frame(5, true, true, 3, {9, 9, 9}),
       5 | CAN_EFF_FLAG | CAN_RTR_FLAG,
       3,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"standard identifier cut to 11 bits",
       Frame(0xFFF, false, false, 0),
       0x7FF,
       0,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"extended identifier cut to 29 bits",
       Frame(0xFFFFFFFF, true, false, 0),
       CAN_EFF_MASK | CAN_EFF_FLAG,
       0,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"length code above 8 sends 8",
       Frame(1, false, false, 15, {1, 2, 3, 4, 5, 6, 7, 8}),
       1,
       8,
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const ToKernelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const can_frame out = ToKernelFrame(c.frame);
    EXPECT_EQ(out.can_id, c.id);
    EXPECT_EQ(out.len, c.len);
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + 8), c.data);
  }
}

TEST(KernelFrameTest, ReceivedFramesComeBackAsTheyWereSent) {
  for (const can::CanFrame& frame : {Frame(0x123, false, false, 2, {0xAB, 0xCD}),
                                     Frame(0x1FFFFFFF, true, false, 8, {8, 7, 6, 5, 4, 3, 2, 1}),
                                     Frame(4, true, true, 2), Frame(0, false, false, 0)}) {
    const SocketEvent echo = FromKernelFrame(ToKernelFrame(frame), SocketEvent::Kind::kEcho);
    EXPECT_EQ(echo.kind, SocketEvent::Kind::kEcho);
    EXPECT_EQ(echo.frame, frame);
  }
}

TEST(KernelFrameTest, ErrorFramesAreToldApartWithTheirClassAndDetails) {
  can_frame error{};
  error.can_id = CAN_ERR_FLAG | CAN_ERR_ACK | CAN_ERR_BUSOFF;
  error.len = CAN_ERR_DLC;
  error.data[1] = 0x40;
  const SocketEvent event = FromKernelFrame(error, SocketEvent::Kind::kFrame);
  EXPECT_EQ(event.kind, SocketEvent::Kind::kError);
  EXPECT_EQ(event.error_class, CAN_ERR_ACK | CAN_ERR_BUSOFF);
  EXPECT_EQ(event.error_data[1], 0x40);
}

TEST(KernelFrameTest, AReceivedLengthAbove8IsTaken8AndRemoteDataIgnored) {
  can_frame in{};
  in.can_id = 0x10 | CAN_RTR_FLAG;
  in.len = 12;
  std::memset(in.data, 0xEE, sizeof in.data);
  const SocketEvent event = FromKernelFrame(in, SocketEvent::Kind::kFrame);
  EXPECT_EQ(event.frame, Frame(0x10, false, true, 8));
}

}  // namespace
}  // namespace socketcan
