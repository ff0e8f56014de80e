#include "talvex/socketcan_link.h"

#include <gtest/gtest.h>

#include <memory>

#include "can/can_registers.h"
#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "talvex/talvex.h"
#include "talvex/testing/fake_can_socket.h"
#include "talvex/unconfirmed.h"

namespace talvex {
namespace {

using testing::FakeCanSocket;

constexpr uint8_t kRate250k[] = {0xC1, 0xBA, 0x07};
constexpr int kTimeOutMs = 50;

// A link over the fake interface, on the bus at 250 kbit/s; `socket` stays readable by the test.
struct LinkRig {
  LinkRig() {
    auto owned = std::make_unique<FakeCanSocket>();
    socket = owned.get();
    auto owned_clock = std::make_unique<can::ManualClock>(std::chrono::seconds(1000));
    clock = owned_clock.get();
    link = std::make_unique<SocketCanLink>(
        std::move(owned), std::move(owned_clock),
        SocketCanBusConfig{"COM2", "vcan0", can::kDefaultOscHz, kTimeOutMs, 1, std::nullopt},
        nullptr);
    EXPECT_EQ(link->Write(can::kBitTiming1, kRate250k, 0), 1);
    const uint8_t on = can::kModeNormal;
    EXPECT_EQ(link->Write(can::kCanControl, std::span(&on, 1), 0), 1);
  }
  // Loads transmit buffer 0 and requests it, as the component's PutMsg does.
  void Put(const can::CanFrame& frame) {
    uint8_t image[13] = {};
    const can::IdentifierForm form = can::PackIdentifier({frame.id, frame.extended});
    std::copy(form.begin(), form.end(), image);
    image[4] = frame.length;
    std::copy(frame.data.begin(), frame.data.end(), image + 5);
    EXPECT_EQ(link->Write(can::kTxBuffers[0] + 1, image, 0), 1);
    const uint8_t request = can::kTxRequest;
    EXPECT_EQ(link->Write(can::kTxBuffers[0], std::span(&request, 1), 0), 1);
  }

  FakeCanSocket* socket = nullptr;
  can::ManualClock* clock = nullptr;
  std::unique_ptr<SocketCanLink> link;
};

TEST(SocketCanLinkTest, ACloseSucceedsOnceEveryFrameTakenHasComeBack) {
  LinkRig rig;
  rig.Put({0x5, true, false, 2, {1, 2}});
  EXPECT_EQ(rig.socket->taken.size(), 1u);
  EXPECT_EQ(rig.link->Close(), 1);
  uint8_t byte = 0;
  EXPECT_EQ(rig.link->Read(can::kCanStatus, 1, 0, &byte), TALVEX_ERR_UNKNOWN_HANDLE);
  EXPECT_EQ(rig.link->Write(can::kCanStatus, std::span(&byte, 1), 0), TALVEX_ERR_UNKNOWN_HANDLE);
}

TEST(SocketCanLinkTest, ACloseFailsWhenAFrameTheKernelTookNeverCameBack) {
  LinkRig rig;
  rig.socket->echo = false;
  rig.Put({0x5, true, false, 2, {1, 2}});
  EXPECT_EQ(rig.socket->taken.size(), 1u);
  // Its request cleared as the kernel took it: the host counts it as never sent.
  EXPECT_EQ(rig.link->Close(), UnconfirmedResult(1));
}

// A frame the kernel refuses for a whole time-out stalls the bus, and the leave then takes effect
// with the frame still in its buffer: it never went, and the close must not pass for a download
// whose last frame it was.
TEST(SocketCanLinkTest, AFrameTheKernelRefusedUntilTheBusStalledFailsTheClose) {
  LinkRig rig;
  rig.socket->refusals = 1 << 30;
  rig.Put({0x5, true, false, 2, {1, 2}});
  rig.clock->Advance(std::chrono::milliseconds(kTimeOutMs));
  const uint8_t off = can::kModeConfiguration;
  EXPECT_EQ(rig.link->Write(can::kCanControl, std::span(&off, 1), 0), 1);
  uint8_t status = 0;
  EXPECT_EQ(rig.link->Read(can::kCanStatus, 1, 0, &status), 1);
  EXPECT_EQ(status & can::kOpModeMask, can::kModeConfiguration) << "the stalled bus was not left";
  EXPECT_TRUE(rig.socket->taken.empty());
  EXPECT_EQ(rig.link->Close(), TALVEX_ERR_PORT_LOST);
}

// Frames go while the echoes of those before are on their way; the close waits for them all.
TEST(SocketCanLinkTest, ACloseWaitsForTheEchoOfEveryFrameInFlightAndFailsWithoutOne) {
  const can::CanFrame frames[] = {
      {0x5, true, false, 1, {1}}, {0x5, true, false, 1, {2}}, {0x5, true, false, 1, {3}}};
  for (const size_t echoes : {size_t{3}, size_t{2}}) {
    SCOPED_TRACE(echoes);
    LinkRig rig;
    rig.socket->echo = false;
    uint8_t control = 0;
    for (const can::CanFrame& frame : frames) {
      rig.Put(frame);
      // The buffer reads free once the kernel has the frame, whatever its echo.
      EXPECT_EQ(rig.link->Read(can::kTxBuffers[0], 1, 0, &control), 1);
      EXPECT_EQ(control & can::kTxRequest, 0);
      rig.clock->Advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(rig.socket->taken.size(), 3u);
    for (size_t i = 0; i < echoes; ++i) rig.socket->Echo(frames[i]);
    EXPECT_EQ(rig.link->Close(), echoes == 3 ? 1 : UnconfirmedResult(3 - echoes));
  }
}

TEST(SocketCanLinkTest, ALostInterfaceFailsEveryCallAtOnce) {
  LinkRig rig;
  rig.socket->send_error = ENETDOWN;
  ::testing::internal::CaptureStderr();
  const uint8_t request = can::kTxRequest;
  EXPECT_EQ(rig.link->Write(can::kTxBuffers[0], std::span(&request, 1), 0), TALVEX_ERR_PORT_LOST);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("vcan0"), std::string::npos);
  uint8_t byte = 0;
  EXPECT_EQ(rig.link->Read(can::kCanStatus, 1, 0, &byte), TALVEX_ERR_PORT_LOST);
}

}  // namespace
}  // namespace talvex
