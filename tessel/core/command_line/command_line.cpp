#include "tessel/core/command_line/command_line.h"

#include <string_view>
#include <vector>

#include "tessel/core/command_line/check_report.h"
#include "tessel/core/download/start.h"
#include "tessel/core/settings/settings_file.h"

namespace tessel {
namespace {

constexpr const char* kUsageHead =
    "usage: tessel [--settings FILE] [--check] [HEXFILE]\n"
    "       tessel --help | --version\n"
    "\n"
    "Downloads the Intel HEX file HEXFILE into the target on the CAN bus, through the interface\n"
    "device on a serial port. HEXFILE is the rest of the command line, kept exactly; a relative\n"
    "one is looked for in the program's folder, then in the current folder. Without HEXFILE a\n"
    "file dialog (in the terminal, a prompt) asks for it. Options count only in front of it.\n"
    "\n"
    "  --settings FILE  read the settings from FILE, which must exist\n"
    "  --check          read the settings and HEXFILE, tell what a download would write, and\n"
    "                   exit without opening any port\n"
    "  --help, -h       this text\n"
    "  --version, -V    the program's version\n"
    "\n";

constexpr const char* kUsageTail =
    "\n"
    "Environment:\n"
    "  TESSEL_SETTINGS=FILE  the settings file, as --settings FILE (which comes first)\n"
    "  TALVEX_COMn=DEVICE    the device of port COMn (commport=n); otherwise /dev/ttyS<n-1>\n"
    "  TESSEL_UI=terminal    run in the terminal even when a display is there\n"
    "\n"
    "Exit status: 0 download complete, 1 an error ended the download, 2 aborted by the user,\n"
    "3 no HEX file or an invalid one, 4 a bad setting (no download ran), 5 aborted by the\n"
    "watchdog (no progress).\n";

}  // namespace

Invocation ParseCommandLine(int argc, const char* const* argv) {
  Invocation invocation;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      invocation.action = Invocation::Action::kHelp;
      return invocation;
    }
    if (arg == "--version" || arg == "-V") {
      invocation.action = Invocation::Action::kVersion;
      return invocation;
    }
    if (arg == "--check") {
      invocation.action = Invocation::Action::kCheck;
    } else if (arg == "--settings") {
      if (i + 1 == argc) {
        invocation.error = "--settings needs the settings file's name";
        return invocation;
      }
      invocation.settings_file = argv[++i];
    } else {
      break;
    }
  }
  // The file name is the command line from here on, as if the program's name stood before it.
  invocation.hex_file = CommandLine(argc - i + 1, argv + i - 1);
  return invocation;
}

std::string Usage(const std::filesystem::path& self_link) {
  std::string usage = kUsageHead;
  usage += "The settings file is the first of these that exists (none: every key its default):\n";
  for (const std::filesystem::path& file :
       SettingsFileCandidates(self_link, ProcessConfigFolders())) {
    usage += "  " + file.string() + "\n";
  }
  return usage + kUsageTail;
}

std::string VersionText() { return std::string("tessel ") + TESSEL_VERSION + "\n"; }

std::optional<int> RunWithoutDownload(const Invocation& invocation, std::FILE* out, std::FILE* err,
                                      const std::filesystem::path& self_link) {
  if (!invocation.error.empty()) {
    std::fprintf(err, "tessel: %s (tessel --help tells more)\n", invocation.error.c_str());
    return static_cast<int>(Outcome::kBadSetting);
  }
  switch (invocation.action) {
    case Invocation::Action::kHelp:
      std::fputs(Usage(self_link).c_str(), out);
      return 0;
    case Invocation::Action::kVersion:
      std::fputs(VersionText().c_str(), out);
      return 0;
    case Invocation::Action::kCheck: {
      const CheckReport report = Check(invocation.hex_file, invocation.settings_file, self_link);
      for (const std::string& line : report.lines) std::fprintf(out, "%s\n", line.c_str());
      return static_cast<int>(report.outcome);
    }
    case Invocation::Action::kDownload:
      break;
  }
  return std::nullopt;
}

}  // namespace tessel
