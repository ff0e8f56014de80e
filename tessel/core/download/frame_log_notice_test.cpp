#include "tessel/core/download/frame_log_notice.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(FrameLogNoticeTest, SaysWhetherThePortsFramesAreRecorded) {
  struct Row {
    const char* device;
    const char* log;
    std::string notice;
  };
  const Row rows[] = {
      {"/dev/ttyUSB0", nullptr, ""},
      {"/dev/ttyUSB0", "", ""},
      {"/dev/ttyUSB0", "flash.log",
       "TALVEX_LOG records nothing on COM2 (/dev/ttyUSB0): on a wire port the interface device "
       "puts the frames on the bus, and the library sees none; flash.log stays empty"},
      {"/dev/serial/by-id/usb-a:b-if00", "f.log",
       "TALVEX_LOG records nothing on COM2 (/dev/serial/by-id/usb-a:b-if00): on a wire port the "
       "interface device puts the frames on the bus, and the library sees none; f.log stays "
       "empty"},
      {"slcan:/dev/ttyACM0", "flash.log",
       "TALVEX_LOG: every frame of COM2 (slcan:/dev/ttyACM0) is recorded in flash.log"},
      {"socketcan:can0", "flash.log",
       "TALVEX_LOG: every frame of COM2 (socketcan:can0) is recorded in flash.log"},
      // A kind the library does not name: not told either way.
      {"other:x", "flash.log", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FrameLogNotice("COM2", r.device, r.log), r.notice) << r.device;
  }
}

}  // namespace
}  // namespace tessel
