// tessel/core/command_line: what a run does before any window: its options, --help, --version
// and the --check report of what a download would do.
//
// command_line.h: what a run does other than a download: --help, --version, --list-ports, the
// --check report, and the refusal of a command line that cannot be read (invocation.h).
#ifndef TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_
#define TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tessel/core/command_line/invocation.h"
#include "tessel/core/download/download_result.h"
#include "tessel/core/platform/program_file.h"

namespace tessel {

// The text of --help, naming the settings files the program that `self_link` names looks for.
std::string Usage(const std::filesystem::path& self_link = kSelfExeLink);

// The text of --version: the program and its version, one line.
std::string VersionText();

// Does what `invocation` asks for other than a download: the usage, the version, the port list
// or the report of --check on `out`, or why the command line cannot be taken on `err` (and,
// with --json, its result object on `out`); gives the exit status. Nothing when a download is
// asked for.
std::optional<int> RunWithoutDownload(const Invocation& invocation, std::FILE* out, std::FILE* err,
                                      const std::filesystem::path& self_link = kSelfExeLink);

// The end of a download's run, whatever face ran it: the result object on standard output when
// --json asked for it; gives the exit status.
int FinishRun(const Invocation& invocation, const RunResult& result);

}  // namespace tessel

#endif  // TESSEL_CORE_COMMAND_LINE_COMMAND_LINE_H_
