/*
 * Tests how a resolved port name and the environment become adapter settings, without opening a
 * port. The settings are read from the real environment of the process, so each test sets or
 * clears the variables it depends on before calling AdapterSettings(). Refusals are checked by the
 * result code and by the line on standard error.
 */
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
  // In turn: no prefix, a prefix without a path, the wrong case, a prefix that is not at the
  // start, and nothing at all.
  for (const char* other : {"/dev/ttyUSB0", "slcan:", "SLCAN:/dev/ttyACM0", "xslcan:/dev/a", ""}) {
    EXPECT_EQ(AdapterDevice(other), std::nullopt) << other;
  }
}

TEST(AdapterPortTest, TheOscillatorAndTheWindowComeFromTheEnvironmentOrTheirDefaults) {
  struct Case {
    const char* variable;
    const char* value;             // nullptr: unset
    std::optional<uint64_t> read;  // std::nullopt: refused
  };
  const Case kCases[] = {
      {"TALVEX_COM7_OSC", nullptr, 20'000'000},
      {"TALVEX_COM7_OSC", "", 20'000'000},
      {"TALVEX_COM7_OSC", "16000000", 16'000'000},
      {"TALVEX_COM7_OSC", "1", 1},
      {"TALVEX_COM7_OSC", "1000000000", 1'000'000'000},
      {"TALVEX_COM7_OSC", "0", std::nullopt},
      {"TALVEX_COM7_OSC", "1000000001", std::nullopt},
      {"TALVEX_COM7_OSC", "16 MHz", std::nullopt},
      {"TALVEX_COM7_OSC", "-16000000", std::nullopt},
      {"TALVEX_COM7_OSC", "0x1000", std::nullopt},
      {"TALVEX_COM7_OSC", "99999999999999999999", std::nullopt},
      {"TALVEX_COM7_WINDOW", nullptr, 8},
      {"TALVEX_COM7_WINDOW", "", 8},
      {"TALVEX_COM7_WINDOW", "1", 1},
      {"TALVEX_COM7_WINDOW", "32", 32},
      {"TALVEX_COM7_WINDOW", "0", std::nullopt},
      {"TALVEX_COM7_WINDOW", "33", std::nullopt},
      {"TALVEX_COM7_WINDOW", "8 frames", std::nullopt},
  };
  // A journal named by the caller's environment would make the null check below fail.
  unsetenv("TALVEX_LOG");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "unset"));
    // Both are cleared for each case: a refused OSC left from an earlier case would otherwise fail
    // the WINDOW cases as well.
    unsetenv("TALVEX_COM7_OSC");
    unsetenv("TALVEX_COM7_WINDOW");
    if (c.value) setenv(c.variable, c.value, 1);
    int32_t failure = 0;
    ::testing::internal::CaptureStderr();
    const std::optional<AdapterPortSettings> settings = AdapterSettings("COM7", 250, &failure);
    const std::string error = ::testing::internal::GetCapturedStderr();
    if (c.read) {
      ASSERT_TRUE(settings);
      const bool osc = std::string(c.variable).ends_with("OSC");
      // One expected number serves both variables, so the window is widened to the type of the
      // oscillator.
      EXPECT_EQ(osc ? settings->bus.osc_hz : static_cast<uint64_t>(settings->bus.window), *c.read);
      EXPECT_EQ(settings->bus.port_name, "COM7");
      EXPECT_EQ(settings->bus.time_out_ms, 250);
      EXPECT_EQ(settings->journal, nullptr);
    } else {
      EXPECT_FALSE(settings);
      EXPECT_EQ(failure, TALVEX_ERR_BAD_ARGUMENT);
      // The refused cases all have a value, so c.value is not null here.
      EXPECT_THAT(error, HasSubstr(std::string(c.variable) + "=" + c.value));
    }
  }
  // The last case leaves "8 frames" in WINDOW; OSC was already cleared at the start of that pass.
  unsetenv("TALVEX_COM7_WINDOW");
}

TEST(AdapterPortTest, AJournalThatCannotBeCreatedFailsTheOpen) {
  // The path is looked at only while the process has no journal, which holds here because the test
  // above ran with the variable unset.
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
