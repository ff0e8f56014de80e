#include "talvex/adapter_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "talvex/talvex.h"

namespace talvex {
namespace {

using ::testing::HasSubstr;

TEST(AdapterPortTest, OnlyAnSlcanPrefixWithAPathNamesAnAdapter) {
  EXPECT_EQ(AdapterDevice("slcan:/dev/ttyACM0"), "/dev/ttyACM0");
  EXPECT_EQ(AdapterDevice("slcan:/dev/serial/by-id/usb-x-if00"), "/dev/serial/by-id/usb-x-if00");
  for (const char* other : {"/dev/ttyUSB0", "slcan:", "SLCAN:/dev/ttyACM0", "xslcan:/dev/a", ""}) {
    EXPECT_EQ(AdapterDevice(other), std::nullopt) << other;
  }
}

TEST(AdapterPortTest, TheOscillatorComesFromTheEnvironmentOrIs20MHz) {
  struct Case {
    const char* value;               // of TALVEX_COM7_OSC; nullptr: unset
    std::optional<uint64_t> osc_hz;  // std::nullopt: refused
  };
  const Case kCases[] = {
      {nullptr, 20'000'000},
      {"", 20'000'000},
      {"16000000", 16'000'000},
      {"1", 1},
      {"1000000000", 1'000'000'000},
      {"0", std::nullopt},
      {"1000000001", std::nullopt},
      {"16 MHz", std::nullopt},
      {"-16000000", std::nullopt},
      {"0x1000", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  unsetenv("TALVEX_LOG");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      setenv("TALVEX_COM7_OSC", c.value, 1);
    } else {
      unsetenv("TALVEX_COM7_OSC");
    }
    int32_t failure = 0;
    ::testing::internal::CaptureStderr();
    const std::optional<AdapterPortSettings> settings = AdapterSettings("COM7", 250, &failure);
    const std::string error = ::testing::internal::GetCapturedStderr();
    if (c.osc_hz) {
      ASSERT_TRUE(settings);
      EXPECT_EQ(settings->bus.osc_hz, *c.osc_hz);
      EXPECT_EQ(settings->bus.port_name, "COM7");
      EXPECT_EQ(settings->bus.time_out_ms, 250);
      EXPECT_EQ(settings->journal, nullptr);
    } else {
      EXPECT_FALSE(settings);
      EXPECT_EQ(failure, TALVEX_ERR_BAD_ARGUMENT);
      EXPECT_THAT(error, HasSubstr(std::string("TALVEX_COM7_OSC=") + c.value));
    }
  }
}

TEST(AdapterPortTest, AJournalThatCannotBeCreatedFailsTheOpen) {
  setenv("TALVEX_LOG", "/nonexistent/folder/journal.log", 1);
  int32_t failure = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(AdapterSettings("COM2", 1000, &failure));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("talvex: TALVEX_LOG: /nonexistent/folder/journal.log: cannot create"));
  EXPECT_EQ(failure, TALVEX_ERR_OPEN_FAILED);
}

}  // namespace
}  // namespace talvex
