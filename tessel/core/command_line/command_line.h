// tessel/core/command_line: what a run does before any window: its options, --help, --version
// and the --check report of what a download would do.
//
// command_line.h: tessel's options, and the HEX file name behind them.
//
// Options are taken only in front of the file name and only in these exact forms:
//   --help, -h         a short usage on standard output
//   --version, -V      the program's version
//   --settings FILE    read FILE as the settings file; it must exist
//   --check            report what a download would do, and open no port
// The first argument that is none of them begins the file name: it and every argument after it,
// joined by single spaces and kept exactly, as the program's whole command line is without
// options. So `tessel --help.hex` downloads a file named --help.hex, and `tessel ./--check` one
// named --check.
#ifndef TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_
#define TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tessel/core/platform/program_file.h"

namespace tessel {

struct Invocation {
  enum class Action { kDownload, kCheck, kHelp, kVersion };

  Action action = Action::kDownload;
  std::string settings_file;  // from --settings; empty: none named there
  std::string hex_file;       // the rest of the command line; empty: ask for it
  std::string error;          // why the options cannot be taken (--settings without FILE)
};

// argv[0] is the program; the options from argv[1] on.
Invocation ParseCommandLine(int argc, const char* const* argv);

// The text of --help, naming the settings files the program that `self_link` names looks for.
std::string Usage(const std::filesystem::path& self_link = kSelfExeLink);

// The text of --version: the program and its version, one line.
std::string VersionText();

// Does what `invocation` asks for other than a download: the usage, the version or the report
// of --check on `out`, or why the options cannot be taken on `err`; gives the exit status.
// Nothing when a download is asked for.
std::optional<int> RunWithoutDownload(const Invocation& invocation, std::FILE* out, std::FILE* err,
                                      const std::filesystem::path& self_link = kSelfExeLink);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_
