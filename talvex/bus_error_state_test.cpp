#include "talvex/bus_error_state.h"

#include <gtest/gtest.h>
#include <linux/can/error.h>

#include "slcan/slcan_codec.h"

namespace talvex {
namespace {

TEST(BusErrorStateTest, ErrorFramesSetTheCountsTheyReportOrTheLeastOfTheStateTheyName) {
  struct Case {
    const char* name;
    uint32_t error_class;
    uint8_t state;   // data[1]
    uint8_t tx, rx;  // data[6], data[7]
    ErrorCounts before, after;
  };
  const Case cases[] = {
      {"counts given", CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE, 136, 3, {}, {136, 3}},
      {"tx passive", CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE, 0, 0, {8, 0}, {128, 0}},
      {"rx warning", CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING, 0, 0, {8, 0}, {8, 96}},
      {"active again", CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE, 0, 0, {128, 100}, {95, 95}},
      {"bus off", CAN_ERR_BUSOFF, 0, 0, 0, {128, 0}, {256, 0}},
      {"restarted", CAN_ERR_RESTARTED, 0, 0, 0, {256, 4}, {0, 0}},
      {"acknowledgement only", CAN_ERR_ACK, 0, 0, 0, {16, 0}, {16, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t data[8] = {0, c.state, 0, 0, 0, 0, c.tx, c.rx};
    EXPECT_EQ(FromErrorFrame(c.error_class, data, c.before), c.after);
  }
}

TEST(BusErrorStateTest, AdapterFlagsSetWarningPassiveOrBusOffAndClearBackToActive) {
  struct Case {
    uint8_t flags;
    ErrorCounts before, after;
  };
  const Case cases[] = {
      {slcan::kStatusErrorWarning, {}, {96, 0}},
      {slcan::kStatusErrorWarning | slcan::kStatusErrorPassive, {}, {128, 0}},
      {slcan::kStatusErrorPassive, {130, 0}, {130, 0}},
      {slcan::kStatusBusError, {128, 2}, {256, 2}},
      {0, {128, 100}, {95, 95}},
      {slcan::kStatusTransmitQueueFull, {10, 0}, {10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    EXPECT_EQ(FromAdapterFlags(c.flags, c.before), c.after);
  }
}

}  // namespace
}  // namespace talvex
