#include "vireo/link_failure.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "talvex/talvex.h"
#include "talvex/unconfirmed.h"

namespace vireo {
namespace {

TEST(LinkFailureTest, NamesTheDeviceTheRateAndWhatToLookAtNeverTheLibrarysNumber) {
  setenv("TALVEX_COM3", "/dev/ttyUSB0", 1);
  setenv("TALVEX_COM4", "slcan:/dev/pts/0", 1);
  unsetenv("TALVEX_COM2");
  struct Row {
    const char* port;
    int32_t result;
    const char* reason;
  };
  const Row rows[] = {
      {"COM3", TALVEX_ERR_TIMEOUT,
       "no answer from /dev/ttyUSB0 at 57600 bit/s within 1000 ms: is the device powered, and is "
       "the rate right?"},
      {"COM2", TALVEX_ERR_TIMEOUT,
       "no answer from /dev/ttyS1 at 57600 bit/s within 1000 ms: is the device powered, and is "
       "the rate right?"},
      {"COM4", TALVEX_ERR_TIMEOUT,
       "no answer from the adapter at /dev/pts/0 at 57600 bit/s within 1000 ms: is the device "
       "powered, and is the rate right?"},
      {"COM3", TALVEX_ERR_DAMAGED,
       "the answers from /dev/ttyUSB0 at 57600 bit/s came damaged: is the rate right, and is no "
       "other program using the line?"},
      {"COM4", TALVEX_ERR_REFUSED,
       "the adapter at /dev/pts/0 cannot set the CAN bit rate of the timing registers (the "
       "serial boot library's line above names the rates it can)"},
      {"COM3", TALVEX_ERR_REFUSED,
       "the interface device at /dev/ttyUSB0 refused the register addresses"},
      {"COM3", TALVEX_ERR_PORT_LOST, "/dev/ttyUSB0 went away: is it still plugged in?"},
      {"COM3", TALVEX_ERR_SESSION_LOST,
       "the interface device at /dev/ttyUSB0 restarted during a request"},
      {"COM3", TALVEX_ERR_VERSION,
       "the interface device at /dev/ttyUSB0 speaks another version of the serial protocol than "
       "the serial boot library (the library's line above names both): give the device the "
       "firmware of this release"},
      {"COM3", TALVEX_ERR_MODULE_STUCK,
       "the CAN module of the interface device at /dev/ttyUSB0 did not enter configuration mode: "
       "is the CAN bus wired and terminated, with no node holding it busy?"},
      {"COM3", TALVEX_ERR_UNKNOWN_HANDLE, "COM3 is not open"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LinkFailureReason(row.port, 57600, 1000, row.result), row.reason)
        << row.port << " " << row.result;
  }
  unsetenv("TALVEX_COM3");
  unsetenv("TALVEX_COM4");
}

TEST(LinkFailureTest, AFailedCloseSaysWhatThePortStillHeld) {
  setenv("TALVEX_COM3", "/dev/ttyUSB0", 1);
  setenv("TALVEX_COM4", "slcan:/dev/pts/0", 1);
  setenv("TALVEX_COM5", "socketcan:can0", 1);
  struct Row {
    const char* port;
    int32_t result;
    const char* reason;
  };
  const Row rows[] = {
      {"COM4", talvex::UnconfirmedResult(3),
       "the adapter at /dev/pts/0 still held 3 frames it never sent"},
      {"COM4", talvex::UnconfirmedResult(1),
       "the adapter at /dev/pts/0 still held 1 frame it never sent"},
      {"COM5", TALVEX_ERR_PORT_LOST,
       "the last frame given to socketcan:can0 never came back from the bus"},
      {"COM3", TALVEX_ERR_PORT_LOST, "/dev/ttyUSB0 went away: is it still plugged in?"},
      {"COM3", TALVEX_ERR_UNKNOWN_HANDLE, "COM3 is not open"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CloseFailureReason(row.port, row.result), row.reason)
        << row.port << " " << row.result;
  }
  unsetenv("TALVEX_COM3");
  unsetenv("TALVEX_COM4");
  unsetenv("TALVEX_COM5");
}

}  // namespace
}  // namespace vireo
