#include "nexosim/bus/can_options.h"

#include <gtest/gtest.h>

namespace nexosim::bus {
namespace {

TEST(CanOptionsTest, DefaultsGiveTheStandardSetUp) {
  const CanOptions options;
  EXPECT_EQ(options.osc_hz, 20'000'000u);
  EXPECT_EQ(options.boot_control_id, 4u);
  EXPECT_EQ(options.boot_data_id, 5u);
  EXPECT_EQ(options.boot_code, 28);
  EXPECT_FALSE(options.expect_complete);
  EXPECT_FALSE(options.ack_limit);
}

TEST(CanOptionsTest, EachOptionSetsItsField) {
  CanOptions options;
  std::string error;
  struct Given {
    const char* name;
    const char* value;
  };
  const Given given[] = {
      {"--osc-hz", "40000000"}, {"--log", "bus.log"},        {"--inject", "in.log"},
      {"--image", "out.hex"},   {"--boot-control", "0x700"}, {"--boot-data", "-1"},
      {"--boot-code", "255"},   {"--expect-complete", ""},   {"--no-ack-after", "12"},
      {"--verdict-id", "0x1ABCDEF"},
  };
  for (const Given& g : given) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(CanOptionTakesValue(g.name), std::string_view(g.value) != "");
    EXPECT_EQ(ParseCanOption(g.name, g.value, &options, &error), OptionResult::kTaken) << error;
  }
  EXPECT_EQ(options.osc_hz, 40'000'000u);
  EXPECT_EQ(options.log_path, "bus.log");
  EXPECT_EQ(options.inject_path, "in.log");
  EXPECT_EQ(options.image_path, "out.hex");
  EXPECT_EQ(options.boot_control_id, 0x700u);
  EXPECT_EQ(options.boot_data_id, 0x1FFFFFFFu);  // as the component packs -1
  EXPECT_EQ(options.boot_code, 255);
  EXPECT_TRUE(options.expect_complete);
  EXPECT_EQ(options.ack_limit, 12u);
  EXPECT_EQ(options.verdict_id, 0x1ABCDEFu);
  EXPECT_EQ(ParseCanOption("--no-ack", "", &options, &error), OptionResult::kTaken);
  EXPECT_EQ(options.ack_limit, 0u);
}

TEST(CanOptionsTest, BadValuesAreRefusedAndOtherOptionsLeftAlone) {
  struct BadCase {
    const char* name;
    const char* value;
  };
  const BadCase cases[] = {
      {"--osc-hz", "0"},      {"--osc-hz", "1000000001"}, {"--osc-hz", "20MHz"},
      {"--boot-code", "256"}, {"--boot-code", "-1"},      {"--boot-control", "0x100000000"},
      {"--boot-data", ""},    {"--no-ack-after", "-2"},   {"--log", ""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    CanOptions options;
    std::string error;
    EXPECT_EQ(ParseCanOption(c.name, c.value, &options, &error), OptionResult::kError);
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
  CanOptions options;
  std::string error;
  EXPECT_EQ(ParseCanOption("--pace", "", &options, &error), OptionResult::kNotCanOption);
  EXPECT_FALSE(CanOptionTakesValue("--pace"));
}

}  // namespace
}  // namespace nexosim::bus
