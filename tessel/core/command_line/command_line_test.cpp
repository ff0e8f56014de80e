#include "tessel/core/command_line/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel {
namespace {

using Action = Invocation::Action;

TEST(CommandLineOptionsTest, TakenOnlyInFrontOfTheFileAndOnlyInTheirExactForms) {
  struct Row {
    std::vector<const char*> args;  // after the program's name
    Action action;
    std::string settings_file;
    std::string hex_file;
  };
  const Row rows[] = {
      {{}, Action::kDownload, "", ""},
      {{"app.hex"}, Action::kDownload, "", "app.hex"},
      {{"--help"}, Action::kHelp, "", ""},
      {{"-h"}, Action::kHelp, "", ""},
      {{"--version"}, Action::kVersion, "", ""},
      {{"-V"}, Action::kVersion, "", ""},
      {{"--check", "app.hex"}, Action::kCheck, "", "app.hex"},
      {{"--settings", "board1.INI", "app.hex"}, Action::kDownload, "board1.INI", "app.hex"},
      {{"--check", "--settings", "b.INI", "my", "app.hex"}, Action::kCheck, "b.INI", "my app.hex"},
      {{"--settings", "--check", "app.hex"}, Action::kDownload, "--check", "app.hex"},
      {{"--check", "--help"}, Action::kHelp, "", ""},
      // Anything else begins the file name, the rest of the line kept exactly.
      {{"--help.hex"}, Action::kDownload, "", "--help.hex"},
      {{"--HELP"}, Action::kDownload, "", "--HELP"},
      {{"-help"}, Action::kDownload, "", "-help"},
      {{"--settings=b.INI", "app.hex"}, Action::kDownload, "", "--settings=b.INI app.hex"},
      {{"-v"}, Action::kDownload, "", "-v"},
      {{"--", "app.hex"}, Action::kDownload, "", "-- app.hex"},
      {{"app.hex", "--check"}, Action::kDownload, "", "app.hex --check"},
      {{"\"my app.hex\"", "", "x"}, Action::kDownload, "", "\"my app.hex\"  x"},
  };
  for (const Row& r : rows) {
    std::vector<const char*> argv{"tessel"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const Invocation got = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(r.hex_file + " / " + r.settings_file);
    EXPECT_EQ(got.action, r.action);
    EXPECT_EQ(got.settings_file, r.settings_file);
    EXPECT_EQ(got.hex_file, r.hex_file);
    EXPECT_TRUE(got.error.empty());
  }
  const char* no_file[] = {"tessel", "--settings"};
  EXPECT_FALSE(ParseCommandLine(2, no_file).error.empty());
}

TEST(CommandLineOptionsTest, UsageNamesTheFileTheSettingsTheEnvironmentAndTheExitStatuses) {
  const std::string usage = Usage();
  for (const char* part :
       {"HEXFILE", "--settings FILE", "--check", "--help, -h", "--version, -V",
        "command_line_test.INI", "/etc/command_line_test/command_line_test.INI", "TESSEL_SETTINGS",
        "TALVEX_COMn", "TESSEL_UI=terminal", "Exit status: 0", "4 a bad"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// What runs instead of a download, with its output and status.
Invocation With(Action action, std::string hex_file = {}, std::string error = {}) {
  Invocation invocation;
  invocation.action = action;
  invocation.hex_file = std::move(hex_file);
  invocation.error = std::move(error);
  return invocation;
}

TEST(CommandLineOptionsTest, HelpVersionAndBadOptionsEndTheProgram) {
  struct Row {
    Invocation invocation;
    std::optional<int> status;
    bool to_out, to_err;
  };
  const Row rows[] = {
      {With(Action::kHelp), 0, true, false},
      {With(Action::kVersion), 0, true, false},
      {With(Action::kDownload, "", "--settings needs the settings file's name"), 4, false, true},
      {With(Action::kDownload, "app.hex"), std::nullopt, false, false},
  };
  for (const Row& r : rows) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunWithoutDownload(r.invocation, out, err), r.status);
    EXPECT_EQ(std::ftell(out) > 0, r.to_out);
    EXPECT_EQ(std::ftell(err) > 0, r.to_err);
    std::fclose(out);
    std::fclose(err);
  }
  std::FILE* out = std::tmpfile();
  RunWithoutDownload(With(Action::kVersion), out, stderr);
  std::rewind(out);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_EQ(std::string(line).rfind("tessel ", 0), 0u) << line;
  std::fclose(out);
}

}  // namespace
}  // namespace tessel
