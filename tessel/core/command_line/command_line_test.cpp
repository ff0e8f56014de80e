/*
 * Tests the help text and the answers that replace a download. The help text is searched for key
 * phrases, while RunWithoutDownload is run on hand-built invocations with temporary files as its
 * streams, so the parser takes no part. Each row checks the status and which stream was written
 * to, and the version text is then read back.
 */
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

TEST(CommandLineOptionsTest, UsageNamesTheFileTheSettingsTheEnvironmentAndTheExitStatuses) {
  // With the default link the program is the test itself, so the .INI names expected below follow
  // the test binary's name and change if it is renamed.
  const std::string usage = Usage();
  for (const char* part :
       {"HEXFILE", "--settings FILE", "--check", "-h, --help", "-V, --version", "--port PORT",
        "--baud N", "--can-bitrate RATE", "--osc HZ", "--json", "-q, --quiet", "-v, --verbose",
        "--list-ports", "command_line_test.INI", "/etc/command_line_test/command_line_test.INI",
        "TESSEL_SETTINGS", "TESSEL_UI=terminal", "TALVEX_COMn=PORT", "slcan:", "socketcan:",
        "TALVEX_COMn_OSC", "TALVEX_LOG", "TALVEX_TRACE", "Exit status: 0", "4 a bad"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

// What runs instead of a download, with its output and status.
Invocation With(Action action, std::string hex_file = {}, std::string error = {},
                bool json = false) {
  // Fields not set here keep their defaults. A refused line is made by a non-empty error, even
  // though its action stays kDownload.
  Invocation invocation;
  invocation.json = json;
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
  // An empty status means that a download should follow, and then neither stream may be touched.
  // The port list has to print something even on a machine without ports.
  const Row rows[] = {
      {With(Action::kHelp), 0, true, false},
      {With(Action::kVersion), 0, true, false},
      {With(Action::kDownload, "", "--settings needs the settings file's name"), 4, false, true},
      {With(Action::kDownload, "app.hex"), std::nullopt, false, false},
      {With(Action::kListPorts), 0, true, false},
      // A rig that asked for JSON gets the refusal as its object too.
      {With(Action::kDownload, "", "unknown option --bogus", true), 4, true, true},
  };
  for (const Row& r : rows) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunWithoutDownload(r.invocation, out, err), r.status);
    // The files start empty for every row, so the position equals the bytes written, and above 0
    // means that something was.
    EXPECT_EQ(std::ftell(out) > 0, r.to_out);
    EXPECT_EQ(std::ftell(err) > 0, r.to_err);
    std::fclose(out);
    std::fclose(err);
  }
  std::FILE* out = std::tmpfile();
  RunWithoutDownload(With(Action::kVersion), out, stderr);
  // A stream that was written to has to be repositioned before it is read.
  std::rewind(out);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(std::string(line).rfind("tessel ", 0), 0u) << line;
  std::fclose(out);
}

}  // namespace
}  // namespace tessel
