#include "tessel/core/download/module_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// COMSTAT as each fault leaves it: the worst state the bits show is the one told.
TEST(ModuleStateTest, TheStatusTellsAMissingTargetABusOffModuleAndASilentDeviceApart) {
  struct Row {
    const char* name;
    std::optional<uint8_t> status;
    std::string device;
    const char* words;
  };
  const Row rows[] = {
      {"nobody acknowledges (TXBP, TXWARN, EWARN)", 0x15, "/dev/ttyUSB0",
       "no node acknowledged: the interface's CAN module is error passive (transmit error count "
       "128 or more)"},
      {"bus off beside passive and warnings", 0x35, "slcan:/dev/ttyACM0",
       "the interface's CAN module is bus-off: the bus has errors (a wrong bit rate, a missing "
       "terminator)"},
      {"transmit warning only", 0x05, "/dev/ttyUSB0",
       "no node acknowledged: the interface's CAN module warns of transmit errors (transmit error "
       "count 96 or more)"},
      {"receive errors: another rate on the bus", 0x0B, "socketcan:can0",
       "error passive from errors in what it receives (receive error count 128 or more)"},
      {"receive warning", 0x03, "socketcan:can0", "warns of errors in what it receives"},
      {"no error: the device is silent", 0x00, "/dev/ttyUSB0",
       "shows no bus error: the interface device at /dev/ttyUSB0 did not send the frame"},
      {"no error: the adapter is silent", 0x00, "slcan:/dev/ttyACM0",
       "shows no bus error: the adapter at /dev/ttyACM0 did not send the frame"},
      {"receive buffers overflowed, nothing else", 0xC0, "socketcan:can0",
       "shows no bus error: the CAN interface can0 did not send the frame"},
      {"the status could not be read", std::nullopt, "slcan:/dev/ttyACM0",
       "could not be asked for its state (no answer)"},
  };
  for (const Row& row : rows) {
    EXPECT_THAT(StalledTransmitReason(row.status, row.device, "no answer"), HasSubstr(row.words))
        << row.name;
  }
  // Only a module that saw transmit errors tells of acknowledgements.
  EXPECT_THAT(StalledTransmitReason(0x20, "/dev/ttyUSB0"), Not(HasSubstr("acknowledged")));
  EXPECT_THAT(StalledTransmitReason(0x00, "/dev/ttyUSB0"), Not(HasSubstr("acknowledged")));
}

}  // namespace
}  // namespace tessel
