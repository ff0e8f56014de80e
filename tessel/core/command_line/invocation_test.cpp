#include "tessel/core/command_line/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel {
namespace {

using Action = Invocation::Action;
using Verbosity = Invocation::Verbosity;

Invocation Parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"tessel"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string Text(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string("[") + arg + "]";
  return text;
}

TEST(InvocationTest, ActionsFilesAndSettingsInEveryForm) {
  struct Row {
    std::vector<const char*> args;
    Action action;
    std::string settings_file;
    std::string hex_file;
  };
  const Row rows[] = {
      {{}, Action::kDownload, "", ""},
      // No option on the line: the whole line is the file's name, kept exactly.
      {{"app.hex"}, Action::kDownload, "", "app.hex"},
      {{"my", "app.hex"}, Action::kDownload, "", "my app.hex"},
      {{"\"my app.hex\"", "", "x"}, Action::kDownload, "", "\"my app.hex\"  x"},
      {{"-"}, Action::kDownload, "", "-"},
      // Options anywhere, in both forms.
      {{"--check", "app.hex"}, Action::kCheck, "", "app.hex"},
      {{"app.hex", "--check"}, Action::kCheck, "", "app.hex"},
      {{"--settings", "b.INI", "app.hex"}, Action::kDownload, "b.INI", "app.hex"},
      {{"--settings=b.INI", "app.hex"}, Action::kDownload, "b.INI", "app.hex"},
      {{"app.hex", "--settings", "b.INI"}, Action::kDownload, "b.INI", "app.hex"},
      {{"--settings=a=b.INI", "app.hex"}, Action::kDownload, "a=b.INI", "app.hex"},
      {{"--settings", "--check", "app.hex"}, Action::kDownload, "--check", "app.hex"},
      {{"my", "--check", "app.hex"}, Action::kCheck, "", "my app.hex"},
      {{"--check", "--settings", "b.INI", "my", "app.hex"}, Action::kCheck, "b.INI", "my app.hex"},
      {{"--list-ports"}, Action::kListPorts, "", ""},
      // -- ends the options: what follows is the file, however it looks.
      {{"--", "--help.hex"}, Action::kDownload, "", "--help.hex"},
      {{"--", "app.hex"}, Action::kDownload, "", "app.hex"},
      {{"--check", "--", "-v", "--"}, Action::kCheck, "", "-v --"},
      {{"--"}, Action::kDownload, "", ""},
      // --help and --version answer alone.
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h"}, Action::kHelp, "", ""},
      {{"--version"}, Action::kVersion, "", ""},
      {{"-V"}, Action::kVersion, "", ""},
      {{"--check", "app.hex", "--help"}, Action::kHelp, "", "app.hex"},
      {{"--version", "--help"}, Action::kHelp, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Text(r.args));
    const Invocation got = Parse(r.args);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.action, r.action);
    EXPECT_EQ(got.settings_file, r.settings_file);
    EXPECT_EQ(got.hex_file, r.hex_file);
  }
}

TEST(InvocationTest, ThePortTheRatesAndTheOutputForThisRun) {
  const Invocation got = Parse({"--port", "slcan:/dev/ttyACM0", "--baud=115200", "--can-bitrate",
                                "500k", "--osc=16M", "--json", "-q", "app.hex"});
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.run.port, "slcan:/dev/ttyACM0");
  EXPECT_EQ(got.run.baud, 115200);
  EXPECT_EQ(got.run.can_bit_rate, 500000u);
  EXPECT_EQ(got.run.oscillator_hz, 16000000u);
  EXPECT_TRUE(got.json);
  EXPECT_EQ(got.verbosity, Verbosity::kQuiet);
  EXPECT_EQ(got.hex_file, "app.hex");

  const Invocation plain = Parse({"app.hex"});
  EXPECT_EQ(plain.run, RunOptions{});
  EXPECT_FALSE(plain.json);
  EXPECT_EQ(plain.verbosity, Verbosity::kNormal);
  EXPECT_EQ(Parse({"--verbose", "x"}).verbosity, Verbosity::kTrace);
  EXPECT_TRUE(Parse({"--verbose", "x"}).run.trace);
  EXPECT_EQ(Parse({"-v", "x"}).verbosity, Verbosity::kTrace);
  EXPECT_EQ(Parse({"--quiet", "x"}).verbosity, Verbosity::kQuiet);
  // A refused line that asked for JSON still gets its object; a value that reads --json is none.
  EXPECT_TRUE(Parse({"--bogus", "--json"}).json);
  EXPECT_FALSE(Parse({"--bogus", "--", "--json"}).json);
  EXPECT_FALSE(Parse({"--settings", "--json", "x"}).json);
}

TEST(InvocationTest, RefusedWithTheOptionNamed) {
  struct Row {
    std::vector<const char*> args;
    std::string error;
  };
  const Row rows[] = {
      {{"--bogus", "app.hex"}, "unknown option --bogus"},
      {{"app.hex", "--chek"}, "unknown option --chek"},
      {{"--help.hex"}, "unknown option --help.hex"},
      {{"--HELP"}, "unknown option --HELP"},
      {{"-help"}, "unknown option -help"},
      {{"-qv"}, "unknown option -qv"},
      {{"--settings"}, "--settings needs a value"},
      {{"--settings="}, "--settings needs the settings file's name"},
      {{"--port"}, "--port needs a value"},
      {{"--port="}, "--port needs the port, for example /dev/ttyUSB0"},
      {{"--check=yes"}, "--check takes no value"},
      {{"-h=1"}, "-h takes no value"},
      {{"--port", "a", "--port", "b"}, "--port is given twice"},
      {{"--check", "--list-ports"}, "--list-ports does not go with --check"},
      {{"--json", "--check", "x"},
       "--json tells the result of a download; it does not go with "
       "--check"},
      {{"-q", "-v"}, "-q and -v do not go together"},
      {{"--baud", "0"}, "--baud 0: not a serial bit rate from 1 to 2147483647"},
      {{"--baud", "9600x"}, "--baud 9600x: not a serial bit rate from 1 to 2147483647"},
      {{"--baud=2147483648"}, "--baud 2147483648: not a serial bit rate from 1 to 2147483647"},
      {{"--can-bitrate", "2M"},
       "--can-bitrate 2M: not a CAN bit rate from 1 to 1M (125k, 500k, 1M, 250000)"},
      {{"--can-bitrate", "fast"},
       "--can-bitrate fast: not a CAN bit rate from 1 to 1M (125k, 500k, 1M, 250000)"},
      {{"--osc", "-20M"}, "--osc -20M: not a frequency in Hz from 1 to 1G (20M, 16000000)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Text(r.args));
    EXPECT_EQ(Parse(r.args).error, r.error);
  }
}

TEST(InvocationTest, RatesInTheirShortForms) {
  struct Row {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> value;
  };
  const Row rows[] = {
      {"125k", 1'000'000, 125'000},
      {"125K", 1'000'000, 125'000},
      {"1M", 1'000'000, 1'000'000},
      {"250000", 1'000'000, 250'000},
      {"83.3k", 1'000'000, 83'300},
      {"12.5k", 1'000'000, 12'500},
      {"0.5M", 1'000'000, 500'000},
      {"1.000000M", 1'000'000, 1'000'000},
      {"20M", 1'000'000'000, 20'000'000},
      {"1", 1, 1},
      // Not whole, out of range, or no such form.
      {"0.5", 1'000'000, std::nullopt},
      {"1.0001k", 1'000'000, std::nullopt},
      {"0", 1'000'000, std::nullopt},
      {"1000001", 1'000'000, std::nullopt},
      {"1.1M", 1'000'000, std::nullopt},
      {"99999999999999999999", UINT64_MAX, std::nullopt},
      {"", 1'000'000, std::nullopt},
      {"k", 1'000'000, std::nullopt},
      {".k", 1'000'000, std::nullopt},
      {"1m", 1'000'000, std::nullopt},
      {"1kk", 1'000'000, std::nullopt},
      {"+1", 1'000'000, std::nullopt},
      {" 1", 1'000'000, std::nullopt},
      {"1.0000001M", 1'000'000'000, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ParseRate(r.text, r.max), r.value) << r.text;
  }
}

}  // namespace
}  // namespace tessel
