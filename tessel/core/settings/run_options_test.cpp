/*
 * Checks how command-line options change the settings and which environment variables a run sets.
 * Most tests start from the defaults, obtained by reading a file that does not exist, and call
 * WithRunOptions, OscillatorHz or RunEnvironment directly; the last goes through ReadRunSettings
 * with a real file. The environment is shared by the whole process, so the tests clear the
 * variables they depend on.
 */
#include "tessel/core/settings/run_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The settings' defaults: COM2 at 57600 bit/s, 250 kbit/s at 20 MHz.
Settings Defaults() {
  // The new folder holds no none.INI, and ReadSettings by default answers a missing file with the
  // defaults.
  test_support::TempDir dir;
  return std::get<Settings>(ReadSettings(dir.path() / "none.INI").values);
}

class RunOptionsTest : public ::testing::Test {
 protected:
  // Cleared before and after each test, so that neither the caller's environment nor an earlier
  // test decides the oscillator.
  RunOptionsTest() { unsetenv("TALVEX_COM2_OSC"); }
  ~RunOptionsTest() override { unsetenv("TALVEX_COM2_OSC"); }
};

TEST_F(RunOptionsTest, TheSerialAndCanRatesOverTheSettings) {
  RunOptions options;
  options.baud = 115200;
  options.can_bit_rate = 500'000;
  const Settings got = std::get<Settings>(WithRunOptions(Defaults(), options));
  Settings expected = Defaults();
  expected.BitRate = 115200;
  // Only the prescaler changes. The defaults make a bit of 1 + 3 + 8 + 8 = 20 quanta; at 20 MHz
  // prescaler 1 gives quanta of 200 ns and 250 kbit/s, prescaler 0 gives 100 ns and 500 kbit/s.
  expected.CanTiming.zant_BRP = 0;  // 20 quanta of 100 ns
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::get<Settings>(WithRunOptions(Defaults(), {})), Defaults());
}

TEST_F(RunOptionsTest, TheOscillatorFromTheOptionTheVariableOrTheDefault) {
  struct Row {
    std::optional<uint64_t> option;
    const char* variable;  // TALVEX_COM2_OSC; null: unset
    uint64_t hz;
  };
  const Row rows[] = {
      {std::nullopt, nullptr, 20'000'000}, {std::nullopt, "16000000", 16'000'000},
      {8'000'000, "16000000", 8'000'000},  {std::nullopt, "16M", 20'000'000},
      {std::nullopt, "0", 20'000'000},     {std::nullopt, "", 20'000'000},
  };
  for (const Row& r : rows) {
    if (r.variable)
      setenv("TALVEX_COM2_OSC", r.variable, 1);
    else
      unsetenv("TALVEX_COM2_OSC");
    RunOptions options;
    options.oscillator_hz = r.option;
    EXPECT_EQ(OscillatorHz(options, 2), r.hz) << (r.variable ? r.variable : "unset");
    // The variable names COM2 alone: in the second row port 2 gets 16 MHz while port 3 stays at 20
    // MHz.
    EXPECT_EQ(OscillatorHz(options, 3), r.option.value_or(20'000'000));  // another port's
  }
}

TEST_F(RunOptionsTest, ACanRateTheModuleCannotMakeIsABadSettingWithTheNearest) {
  struct Row {
    uint32_t rate;
    std::optional<uint64_t> osc;
    std::string sentence;
  };
  // A quantum is an even number of oscillator clocks. 800 kbit/s at 20 MHz would need 25 clocks
  // per bit, which is odd; 32 clocks give 625000 and 20 give 1000000. An oscillator of 1000001 Hz,
  // an odd number, has no exact rate to offer, so the second sentence names none.
  const Row rows[] = {
      {800'000, std::nullopt,
       "Bad setting: --can-bitrate 800 kbit/s cannot be made exactly by the CAN module at 20 MHz; "
       "the nearest it can make: 625000 bit/s and 1000000 bit/s."},
      {1'000'000, 1'000'001,
       "Bad setting: --can-bitrate 1000 kbit/s cannot be made exactly by the CAN module at "
       "1.000001 MHz."},
  };
  for (const Row& r : rows) {
    RunOptions options;
    options.can_bit_rate = r.rate;
    options.oscillator_hz = r.osc;
    const SettingsOrBadSetting got = WithRunOptions(Defaults(), options);
    ASSERT_TRUE(std::holds_alternative<BadSetting>(got)) << r.rate;
    EXPECT_EQ(std::get<BadSetting>(got).sentence, r.sentence);
  }
}

TEST_F(RunOptionsTest, ThePortTheOscillatorAndTheTraceAsTheLibrarysOwnVariables) {
  RunOptions options;
  EXPECT_EQ(RunEnvironment(options, 2), Variables{});
  options.port = "slcan:/dev/ttyACM0";
  options.oscillator_hz = 16'000'000;
  options.trace = true;
  EXPECT_EQ(RunEnvironment(options, 7), (Variables{{"TALVEX_COM7", "slcan:/dev/ttyACM0"},
                                                   {"TALVEX_COM7_OSC", "16000000"},
                                                   {"TALVEX_TRACE", "1"}}));
}

TEST_F(RunOptionsTest, ReadingTheSettingsSetsTheVariablesOnlyWhenTheyAreGood) {
  test_support::TempDir dir;
  // The port comes from the file, so the variable to watch is TALVEX_COM9, not that of the default
  // COM2.
  const std::filesystem::path file = dir.Write("t.INI", "[TESSEL]\ncommport=9\n");
  unsetenv("TALVEX_COM9");
  RunOptions refused;
  refused.port = "/dev/refused";
  refused.can_bit_rate = 800'000;
  EXPECT_TRUE(std::holds_alternative<BadSetting>(
      ReadRunSettings(file, IfMissing::kBadSetting, refused).values));
  EXPECT_EQ(std::getenv("TALVEX_COM9"), nullptr);

  RunOptions good;
  good.port = "/dev/ttyUSB3";
  const SettingsReading read = ReadRunSettings(file, IfMissing::kBadSetting, good);
  ASSERT_TRUE(std::holds_alternative<Settings>(read.values));
  ASSERT_NE(std::getenv("TALVEX_COM9"), nullptr);
  EXPECT_STREQ(std::getenv("TALVEX_COM9"), "/dev/ttyUSB3");
  // The fixture clears only the oscillator variable of COM2, so this one is removed here.
  unsetenv("TALVEX_COM9");
}

}  // namespace
}  // namespace tessel
