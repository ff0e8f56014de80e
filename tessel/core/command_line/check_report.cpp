#include "tessel/core/command_line/check_report.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "serial/serial_port.h"
#include "slcan/slcan_codec.h"
#include "talvex/port_kind.h"
#include "talvex/port_name.h"
#include "tessel/core/download/coverage_notice.h"
#include "tessel/core/download/frame_pace.h"
#include "tessel/core/download/hex_number.h"
#include "tessel/core/hex/address_ranges.h"
#include "tessel/core/hex/hex_file_path.h"
#include "tessel/core/hex/hexio.h"
#include "tessel/core/settings/can_bit_rate.h"
#include "tessel/core/settings/run_options.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/settings/settings_file.h"

namespace tessel {
namespace {

std::string Bytes(int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The device the serial boot library opens for COMn, by the library's own rule, and whether the
// environment named it. The settings take only port numbers the rule resolves.
std::string PortLine(const Settings& s, const RunOptions& run) {
  const std::string port = "COM" + std::to_string(s.CommPort);
  const std::string variable = "TALVEX_" + port;
  const char* named = std::getenv(variable.c_str());
  const bool from_variable = named != nullptr && named[0] != '\0';
  const std::string device = talvex::ResolvePortName(port.c_str()).value_or("no device");
  const std::string source = run.port ? "--port" : variable + (from_variable ? "" : " not set");
  return "Port: " + port + ", " + device + " (" + source + "), at " + std::to_string(s.BitRate) +
         " bps";
}

// "60%", "62.5%".
std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", share * 100);
  std::string percent = text;
  if (percent.ends_with(".0")) percent.resize(percent.size() - 2);
  return percent + "%";
}

// The rate the timing gives and, on an adapter port, whether the adapter can set it.
void AddCanRateLines(const Settings& s, const RunOptions& run, const std::string& device,
                     CheckReport& report) {
  const uint64_t osc = OscillatorHz(run, s.CommPort);
  const CanBitRate rate = CanBitRateOf(s.CanTiming, osc);
  report.lines.push_back("CAN bit rate: " + KbitPerSecond(rate.bps) + " at " + Megahertz(osc) +
                         ", sample point " + Percent(rate.sample_point));
  if (talvex::KindOf(device) != talvex::PortKind::kAdapter) return;
  const auto whole = static_cast<uint32_t>(rate.bps);
  if (whole == rate.bps && slcan::RateCode(whole)) return;
  std::string rates;
  for (std::size_t i = 0; i < slcan::kStandardRates.size(); ++i) {
    rates += (i == 0                                  ? ""
              : i + 1 == slcan::kStandardRates.size() ? " and "
                                                      : ", ") +
             std::to_string(slcan::kStandardRates[i] / 1000);
  }
  report.lines.push_back("CAN bit rate refused: an adapter sets only " + rates + " kbit/s, not " +
                         KbitPerSecond(rate.bps) + "; --can-bitrate RATE gives the timing of one");
  report.port_ok = false;
}

std::string OpenFault(serial::OpenError error, int system_error, int32_t bit_rate) {
  switch (error) {
    case serial::OpenError::kBusy:
      return "busy, held by another program";
    case serial::OpenError::kBadBitRate:
      return "it does not take " + std::to_string(bit_rate) + " bps";
    case serial::OpenError::kNotAvailable:
    case serial::OpenError::kNone:
      break;
  }
  return system_error ? std::strerror(system_error) : "it cannot be set up as a serial port";
}

// The port's device opened and closed again, as the download's first step would, no byte sent.
void AddPortOpenLine(const Settings& s, const std::string& device, CheckReport& report) {
  if (device.empty()) {
    report.lines.push_back("Port refused: COM" + std::to_string(s.CommPort) + " names no device");
    report.port_ok = false;
    return;
  }
  const std::string path = talvex::SerialDeviceOf(device);
  if (path.empty()) {
    report.lines.push_back("Port: " + device + " is not opened by --check");
    return;
  }
  serial::OpenError error = serial::OpenError::kNone;
  errno = 0;
  if (serial::SerialPort::Open(path, s.BitRate, &error)) {
    report.lines.push_back("Port: " + path + " opens at " + std::to_string(s.BitRate) +
                           " bps (closed again, no byte sent)");
    return;
  }
  const int system_error = errno;
  report.lines.push_back("Port refused: " + path +
                         " cannot be opened: " + OpenFault(error, system_error, s.BitRate));
  report.port_ok = false;
  report.port_busy = error == serial::OpenError::kBusy || system_error == EBUSY;
}

// A bit of the CAN module in time quanta; each segment's setting is its quanta less one.
std::string CanTimingLine(const CanTimingValues& t) {
  const int64_t propagation = int64_t{t.zant_PRSEG} + 1;
  const int64_t phase1 = int64_t{t.zant_SEG1PH} + 1;
  const int64_t phase2 = int64_t{t.zant_SEG2PH} + 1;
  return "CAN bit: prescaler " + std::to_string(t.zant_BRP) + ", " +
         std::to_string(1 + propagation + phase1 + phase2) + " time quanta (1 sync, " +
         std::to_string(propagation) + " propagation, " + std::to_string(phase1) + " phase 1, " +
         std::to_string(phase2) + " phase 2), jump width " +
         std::to_string(int64_t{t.zant_SJW} + 1);
}

std::string RegionLine(const Settings& s, int i) {
  const int64_t start = s.RegionStart[i];
  const int64_t end = s.RegionEnd[i];
  const int64_t block = s.RegionBlock[i];
  std::string line = "Region " + std::to_string(i) + ": ";
  if (end == start) return line + "empty at " + Hex(s.RegionStart[i]) + ", nothing sent";
  const int64_t sent = WholeBlockBytes(start, end, block);
  const int64_t blocks = sent / block;
  const int64_t past = sent - (end - start);
  line += Hex(s.RegionStart[i]) + " to " + Hex(s.RegionEnd[i] - 1) + ", " + Bytes(end - start) +
          " in " + std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " of " +
          std::to_string(block);
  if (past > 0) {
    line += "; the last block sends " + Bytes(past) + " past the region's end, up to " +
            Hex(static_cast<int32_t>(end + past - 1));
  }
  return line;
}

// The pace the target needs and the least time the data frames take at it.
std::string PaceLine(const Settings& s) {
  const TargetPace& pace = s.Pace;
  if (pace.frame_us == 0 && pace.row_us == 0) {
    return "Target pace: none, data frames go as fast as the port takes them";
  }
  std::vector<PacedRegion> regions;
  for (int i = 0; i < s.RegionCount; ++i) {
    regions.push_back({s.RegionStart[i], s.RegionEnd[i], s.RegionBlock[i]});
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s", PacedSeconds(pace, regions));
  std::string line = "Target pace: " + std::to_string(pace.frame_us) + " us between data frames";
  if (pace.row_us > 0) {
    line += ", " + std::to_string(pace.row_us) + " us more before a row of " +
            Bytes(pace.row_bytes);
  }
  return line + "; at it the data frames take at least " + seconds +
         " (a slower port takes longer)";
}

void AddSettingsLines(const Settings& s, const RunOptions& run, CheckReport& report) {
  std::vector<std::string>& lines = report.lines;
  const std::string device =
      talvex::ResolvePortName(("COM" + std::to_string(s.CommPort)).c_str()).value_or("");
  lines.push_back(PortLine(s, run));
  AddPortOpenLine(s, device, report);
  lines.push_back(CanTimingLine(s.CanTiming));
  AddCanRateLines(s, run, device, report);
  lines.push_back("Boot frames: control on identifier " + std::to_string(s.BootControlId) +
                  ", data on " + std::to_string(s.BootDataId) + " (extended), code " +
                  std::to_string(s.BootCode));
  if (s.RegionCount <= 0) {
    lines.push_back("No memory region (mem_regions is " + std::to_string(s.RegionCount) + ")");
  }
  for (int i = 0; i < s.RegionCount; ++i) lines.push_back(RegionLine(s, i));
  lines.push_back(PaceLine(s));
  if (s.VerdictId) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(*s.VerdictId));
    lines.push_back(std::string("Target verdict: waited for on identifier ") + id +
                    " (extended) for up to " + std::to_string(s.VerdictMs) +
                    " ms after the end command; only \"image taken\" is complete");
  }
}

}  // namespace

CheckReport Check(const std::string& hex_file, const std::string& settings_named,
                  const RunOptions& run, const std::filesystem::path& self_link) {
  CheckReport report;
  std::vector<std::string>& lines = report.lines;
  const SettingsFileChoice choice =
      ChooseSettingsFile(settings_named, std::getenv(kSettingsVariable), self_link);
  const SettingsReading read = ReadRunSettings(choice.path, choice.if_missing, run);
  lines.insert(lines.end(), choice.passed_over.begin(), choice.passed_over.end());
  if (const BadSetting* bad = std::get_if<BadSetting>(&read.values)) {
    lines.insert(lines.end(), read.unread.begin(), read.unread.end());
    lines.push_back(bad->sentence);
    report.outcome = Outcome::kBadSetting;
    return report;
  }
  lines.push_back("Settings file: " + choice.path.string() +
                  (read.file_found ? "" : " (not there: every key takes its default)"));
  lines.insert(lines.end(), read.unread.begin(), read.unread.end());
  const Settings& s = std::get<Settings>(read.values);
  AddSettingsLines(s, run, report);

  const std::string name = HexFileToUse(hex_file, self_link);
  const std::string places = PlacesLookedIn(name, self_link);
  if (name.empty()) {
    lines.push_back("No HEX file selected...");
    report.outcome = Outcome::kNoValidFile;
    return report;
  }
  HEXIO hexio;
  const bool valid = hexio.IsValidHexFile(name, self_link);
  // Validation made the program's folder current: a relative name is resolved there.
  std::error_code ignored;
  const std::string path = std::filesystem::absolute(name, ignored).string();
  if (!valid) {
    lines.push_back("Invalid HEX file \"" + path + "\": " + hexio.ValidationFault() + "." + places);
    report.outcome = Outcome::kNoValidFile;
    return report;
  }
  const AddressRanges data = hexio.DataRanges();
  const AddressRanges regions = RegionRanges(s.RegionStart, s.RegionEnd);
  const AddressRanges left = Uncovered(data, regions);
  lines.push_back("HEX file: " + path);
  lines.push_back("Its data: " + (data.empty()
                                      ? std::string("none")
                                      : Bytes(AddressCount(data)) + " at " + RangesText(data)));
  lines.push_back("Of it no region covers: " +
                  (left.empty() ? std::string("nothing")
                                : Bytes(AddressCount(left)) + " at " + RangesText(left)));
  if (WritesNothing(data, regions)) {
    lines.push_back(CoverageNotice(data, regions, {choice.path, read.file_found}));
    report.outcome = Outcome::kBadSetting;
  } else if (report.port_busy) {
    report.outcome = Outcome::kPortBusy;
  } else if (!report.port_ok) {
    report.outcome = Outcome::kError;  // where the download would end: the error path
  }
  return report;
}

}  // namespace tessel
