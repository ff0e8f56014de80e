#include "nexosim/bus/candump_reader.h"

#include <gtest/gtest.h>

namespace nexosim::bus {
namespace {

struct LineCase {
  const char* line;
  candump::LoggedFrame logged;
};

constexpr can::Nanos kTime = can::Nanos(1734861234'000600'000);

TEST(CandumpFormatTest, FormatsAndParsesEveryShape) {
  const LineCase cases[] = {
      {"(1734861234.000600) nexo0 00000004#563412001C000000",
       {kTime, {4, true, false, 8, {0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00}}}},
      {"(1734861234.000600) nexo0 123#0102", {kTime, {0x123, false, false, 2, {1, 2}}}},
      {"(1734861234.000600) nexo0 7FF#", {kTime, {0x7FF, false, false, 0, {}}}},
      {"(1734861234.000600) nexo0 001#R", {kTime, {0x001, false, true, 0, {}}}},
      {"(1734861234.000600) nexo0 1FFFFFFF#R8", {kTime, {0x1FFFFFFF, true, true, 8, {}}}},
      {"(0.000000) nexo0 00000000#FF", {can::Nanos(0), {0, true, false, 1, {0xFF}}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(candump::FormatCandumpLine(c.logged, kLogInterface), c.line);
    candump::LoggedFrame parsed;
    std::string error;
    ASSERT_TRUE(ParseCandumpLine(c.line, &parsed, &error)) << error;
    EXPECT_EQ(parsed.frame, c.logged.frame);
    EXPECT_EQ(parsed.time, c.logged.time);
  }
}

TEST(CandumpFormatTest, TakesWhatOtherToolsWrite) {
  candump::LoggedFrame parsed;
  std::string error;
  ASSERT_TRUE(ParseCandumpLine("  (12.5) can0 18DAF110#11.22.33\r\n", &parsed, &error)) << error;
  EXPECT_EQ(parsed.time, can::Nanos(12'500'000'000));
  EXPECT_EQ(parsed.frame, (can::CanFrame{0x18DAF110, true, false, 3, {0x11, 0x22, 0x33}}));
  ASSERT_TRUE(ParseCandumpLine("(1.000001) vcan0 0ab#r", &parsed, &error)) << error;
  EXPECT_EQ(parsed.frame, (can::CanFrame{0xAB, false, true, 0, {}}));
}

TEST(CandumpFormatTest, RefusesWhatItCannotInject) {
  const char* bad[] = {
      "",
      "1.0 can0 123#00",
      "(1.0 can0 123#00",
      "(x.0) can0 123#00",
      "(99999999999.0) can0 123#00",
      "(1.0) 123#00",
      "(1.0) can0 123",
      "(1.0) can0 12#00",
      "(1.0) can0 800#00",
      "(1.0) can0 20000004#00",   // error frame flag
      "(1.0) can0 123##0112233",  // CAN FD
      "(1.0) can0 123#001",
      "(1.0) can0 123#0G",
      "(1.0) can0 123#010203040506070809",
      "(1.0) can0 123#R9",
      "(1.0) can0 12G#00",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    candump::LoggedFrame parsed;
    std::string error;
    EXPECT_FALSE(ParseCandumpLine(line, &parsed, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace nexosim::bus
