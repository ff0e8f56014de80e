#include "vireo/open_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "talvex/talvex.h"

namespace vireo {
namespace {

TEST(OpenFailureTest, NamesTheDeviceAndTheSystemsReason) {
  setenv("TALVEX_COM3", "/dev/ttyUSB0", 1);
  unsetenv("TALVEX_COM2");
  unsetenv("TALVEX_COM0");
  setenv("TALVEX_COM4", "slcan:/dev/pts/0", 1);
  struct Row {
    const char* port;
    int32_t result;
    int system_error;
    const char* reason;
  };
  const Row rows[] = {
      {"COM3", TALVEX_ERR_OPEN_FAILED, ENOENT, "COM3 is /dev/ttyUSB0: no such device"},
      {"COM2", TALVEX_ERR_OPEN_FAILED, ENXIO, "COM2 is /dev/ttyS1: no such device"},
      {"COM3", TALVEX_ERR_OPEN_FAILED, EACCES,
       "COM3 is /dev/ttyUSB0: permission denied; join the dialout group (sudo adduser $USER "
       "dialout, then log in again)"},
      {"COM3", TALVEX_ERR_PORT_BUSY, 0, "COM3 is /dev/ttyUSB0: busy, held by another program"},
      {"COM3", TALVEX_ERR_OPEN_FAILED, EBUSY,
       "COM3 is /dev/ttyUSB0: busy, held by another program"},
      {"COM3", TALVEX_ERR_OPEN_FAILED, ENOTTY, "COM3 is /dev/ttyUSB0: not a serial port"},
      {"COM3", TALVEX_ERR_OPEN_FAILED, EIO, "COM3 is /dev/ttyUSB0: Input/output error"},
      // A library that says nothing in errno.
      {"COM3", TALVEX_ERR_OPEN_FAILED, 0,
       "COM3 is /dev/ttyUSB0: it cannot be opened or set up as a serial port"},
      {"COM3", TALVEX_ERR_BAD_ARGUMENT, EINVAL, "COM3 is /dev/ttyUSB0: it does not take 57600 bps"},
      {"COM0", TALVEX_ERR_BAD_ARGUMENT, 0,
       "COM0 names no device: set TALVEX_COM0 to one, for example TALVEX_COM0=/dev/ttyUSB0"},
      {"COM3", 0, 0, "COM3 is /dev/ttyUSB0: the library answered 0"},
      // An adapter that does not answer when the port opens: the device and rate, no number.
      {"COM4", TALVEX_ERR_TIMEOUT, 0,
       "no answer from the adapter at /dev/pts/0 at 57600 bit/s within 1000 ms: is the device "
       "powered, and is the rate right?"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OpenFailureReason(row.port, 57600, 1000, row.result, row.system_error), row.reason)
        << row.port << " " << row.result << " " << row.system_error;
  }
}

}  // namespace
}  // namespace vireo
