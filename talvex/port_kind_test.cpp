/*
 * Runs one table of device names through KindOf and SerialDeviceOf together, so the kind and the
 * path derived from it are checked on the same input.
 */
#include "talvex/port_kind.h"

#include <gtest/gtest.h>

namespace talvex {
namespace {

TEST(PortKindTest, AsTheLibraryTellsThemApart) {
  struct Row {
    const char* device;
    PortKind kind;
    const char* serial_device;
  };
  // The by-id row has its colon after a slash, so it stays a wire path.
  const Row rows[] = {
      {"/dev/ttyUSB0", PortKind::kWire, "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_A:B-if00", PortKind::kWire,
       "/dev/serial/by-id/usb-FTDI_A:B-if00"},
      {"COM3", PortKind::kWire, "COM3"},
      {"slcan:/dev/ttyACM0", PortKind::kAdapter, "/dev/ttyACM0"},
      {"socketcan:can0", PortKind::kSocketCan, ""},
      {"other:x", PortKind::kOther, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(KindOf(r.device), r.kind) << r.device;
    EXPECT_EQ(SerialDeviceOf(r.device), r.serial_device) << r.device;
  }
}

}  // namespace
}  // namespace talvex
