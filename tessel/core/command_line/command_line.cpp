#include "tessel/core/command_line/command_line.h"

#include "tessel/core/command_line/check_report.h"
#include "tessel/core/command_line/json_result.h"
#include "tessel/core/platform/port_listing.h"
#include "tessel/core/settings/settings_file.h"

namespace tessel {
namespace {

// The option list is plain text, kept in step by hand with kOptions in invocation.cpp. It stops
// short of the settings files because their paths depend on the program's own link, so Usage adds
// them between this part and kUsageTail.
constexpr const char* kUsageHead =
    "usage: tessel [OPTION]... [HEXFILE]\n"
    "       tessel --list-ports | --help | --version\n"
    "\n"
    "Downloads the Intel HEX file HEXFILE into the target on the CAN bus, through the interface\n"
    "device (or a serial-line CAN adapter) on a serial port. Options may stand anywhere, as\n"
    "--opt VALUE or --opt=VALUE; -- ends them. The words that are no option, joined by single\n"
    "spaces, are HEXFILE; a line with no option at all is HEXFILE as it stands. A relative\n"
    "HEXFILE is looked for in the program's folder, then in the current folder. Without\n"
    "HEXFILE a file dialog (in the terminal, a prompt) asks for it.\n"
    "\n"
    "  --settings FILE      read the settings from FILE, which must exist\n"
    "  --port PORT          for this run, the port of commport: a device (/dev/ttyUSB0, a\n"
    "                       /dev/serial/by-id/ name) or slcan:DEVICE for a CAN adapter\n"
    "  --baud N             for this run, the serial bit rate (the settings' bitrate)\n"
    "  --can-bitrate RATE   for this run, the CAN bit rate (125k, 500k, 1M, 250000): the\n"
    "                       timing values that make it exactly at the module's oscillator; a\n"
    "                       rate it cannot make is refused with the nearest it can\n"
    "  --osc HZ             the CAN module's oscillator (20M, 16000000; default 20 MHz)\n"
    "  --check              tell what a download would do and refuse, open the port's device\n"
    "                       and close it again without a byte sent, and exit\n"
    "  --json               at the end, the result as one JSON object on standard output\n"
    "                       (the log then goes to standard error)\n"
    "  -q, --quiet          errors only\n"
    "  -v, --verbose        the serial boot library's trace on standard error, besides the log\n"
    "  --list-ports         the serial devices and CAN interfaces of this machine\n"
    "  -h, --help           this text\n"
    "  -V, --version        the program's version\n"
    "\n";

constexpr const char* kUsageTail =
    "\n"
    "Environment:\n"
    "  TESSEL_SETTINGS=FILE  the settings file, as --settings FILE (which comes first)\n"
    "  TESSEL_UI=terminal    run in the terminal even when a display is there\n"
    "  TALVEX_COMn=PORT      the port COMn (commport=n) stands for: a device, slcan:DEVICE or\n"
    "                        socketcan:IFACE; otherwise /dev/ttyS<n-1>. --port comes first\n"
    "  TALVEX_COMn_OSC=HZ    an adapter port's CAN module oscillator (--osc comes first)\n"
    "  TALVEX_LOG=FILE       a candump log of every frame on an adapter or SocketCAN port's\n"
    "                        bus (a wire port's frames are the interface device's: none)\n"
    "  TALVEX_TRACE=1        the serial boot library's trace on standard error, as -v\n"
    "\n"
    "Exit status: 0 download complete, 1 an error ended the download, 2 aborted by the user,\n"
    "3 no HEX file or an invalid one, 4 a bad setting or option (no download ran), 5 aborted\n"
    "by the watchdog (no progress), 6 the port is busy, held by another program (nothing sent).\n";

}  // namespace

std::string Usage(const std::filesystem::path& self_link) {
  std::string usage = kUsageHead;
  usage += "The settings file is the first of these that exists (none: every key its default):\n";
  // One path a line, in the order given, because the sentence above promises that the first
  // existing one is taken. Whether a file exists is not looked at here.
  for (const std::filesystem::path& file :
       SettingsFileCandidates(self_link, ProcessConfigFolders())) {
    usage += "  " + file.string() + "\n";
  }
  return usage + kUsageTail;
}

// The first piece is made a std::string so that + joins text; two plain literals cannot be added.
std::string VersionText() { return std::string("tessel ") + TESSEL_VERSION + "\n"; }

std::optional<int> RunWithoutDownload(const Invocation& invocation, std::FILE* out, std::FILE* err,
                                      const std::filesystem::path& self_link) {
  // This has to come before the switch: a refused line still carries an action, kDownload by
  // default or one read before the fault, and acting on it would run a line that was only partly
  // understood.
  if (!invocation.error.empty()) {
    const std::string why = invocation.error + " (tessel --help tells more)";
    std::fprintf(err, "tessel: %s\n", why.c_str());
    const int status = static_cast<int>(Outcome::kBadSetting);
    // The message on err is written in either case. The object on out repeats the same text and
    // status, so a caller that reads only out learns of the refusal too.
    if (invocation.json) {
      RunResult result;
      result.outcome = Outcome::kBadSetting;
      result.exit_status = status;
      result.reason = why;
      std::fputs(JsonResult(result).c_str(), out);
    }
    return status;
  }
  switch (invocation.action) {
    case Invocation::Action::kHelp:
      std::fputs(Usage(self_link).c_str(), out);
      return 0;
    case Invocation::Action::kVersion:
      std::fputs(VersionText().c_str(), out);
      return 0;
    case Invocation::Action::kListPorts:
      std::fputs(PortListText(ListPorts()).c_str(), out);
      return 0;
    // The report's lines go to out whatever the outcome, and the outcome itself becomes the exit
    // status, so a script can judge a setup without reading the text.
    case Invocation::Action::kCheck: {
      const CheckReport report =
          Check(invocation.hex_file, invocation.settings_file, invocation.run, self_link);
      for (const std::string& line : report.lines) std::fprintf(out, "%s\n", line.c_str());
      return static_cast<int>(report.outcome);
    }
    // Leaves the switch for the empty result below. With no default case, a compiler that checks
    // enum switches can point at an action added later.
    case Invocation::Action::kDownload:
      break;
  }
  return std::nullopt;
}

int FinishRun(const Invocation& invocation, const RunResult& result) {
  if (invocation.json) {
    std::fputs(JsonResult(result).c_str(), stdout);
    // Standard output is usually buffered in full when it is a pipe or a file; flushing hands the
    // object over now instead of at exit.
    std::fflush(stdout);
  }
  return result.exit_status;
}

}  // namespace tessel
