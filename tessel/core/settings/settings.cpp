#include "tessel/core/settings/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "tessel/core/platform/file_error.h"
#include "tessel/core/settings/ini_io.h"

namespace tessel {
namespace {

// The range a key's value must lie in, and how the bad-setting sentence says so.
struct Conversion {
  int64_t min;
  int64_t max;
  std::string expected;
};

const Conversion k16Bit{-32768, 32767, "an integer from -32768 to 32767"};
const Conversion kByte{0, 255, "an integer from 0 to 255"};
const Conversion kBoolean{-32768, 32767,
                          "an integer from -32768 to 32767 (0 for False, any other for True)"};
// A negative count or interval would leave the watchdog without effect.
const Conversion kTickCount{0, 32767, "a tick count from 0 to 32767"};
const Conversion kIntervalMs{0, 32767, "an interval from 0 to 32767 milliseconds"};
const Conversion kBitRate{1, std::numeric_limits<int32_t>::max(),
                          "a bit rate from 1 to 2147483647"};
// A region of 0 bytes per frame would never advance, and a CAN frame holds 8.
const Conversion kBlockBytes{1, kMaxRegionBlock, "a number of bytes from 1 to 8"};
// The progress bar moves at multiples of the step: 0 would divide by zero.
const Conversion kProgressStep{1, 32767, "a progress step from 1 to 32767"};
const Conversion kStartAddress{0, kRegionAddressEnd - 1, "an address from 0 to 0xFFFFFF"};
const Conversion kPaceUs{0, kMaxPaceUs, "a time from 0 to 1000000 microseconds"};
const Conversion kRowBytes{0, kRegionAddressEnd, "a number of bytes from 0 to 0x1000000"};
const Conversion kVerdictId{0, kExtendedIdMax, "an extended identifier from 0 to 0x1FFFFFFF"};
const Conversion kVerdictMs{1, 3600000, "a time from 1 to 3600000 milliseconds"};

// A row pause needs the row it is for.
Conversion RowUs(int32_t row_bytes) {
  if (row_bytes > 0) return kPaceUs;
  return {0, 0, "0, as target_row_bytes is 0"};
}

std::string HexNumber(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A region may be empty, never end below its start.
Conversion EndAddress(int32_t start) {
  return {
      start, kRegionAddressEnd,
      "an address from " + HexNumber(start) + " (r_startaddr) to " + HexNumber(kRegionAddressEnd)};
}

// Port n is COMn: /dev/ttyS(n-1), or the device TALVEX_COMn names, which alone gives COM0 one.
Conversion PortNumber() {
  const char* com0 = std::getenv("TALVEX_COM0");
  const bool com0_named = com0 != nullptr && com0[0] != '\0';
  return {com0_named ? 0 : 1, 32767,
          com0_named ? "a port number from 0 to 32767"
                     : "a port number from 1 to 32767 (0 only with TALVEX_COM0 set)"};
}

bool StartsWithHexPrefix(std::string_view text) {
  return text.size() >= 2 && ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
                              (text[0] == '&' && (text[1] == 'H' || text[1] == 'h')));
}

// A decimal integer with an optional sign, or hexadecimal written 0x... or &H... .
std::optional<int64_t> ParseInteger(std::string_view text) {
  int base = 10;
  if (StartsWithHexPrefix(text)) {
    text.remove_prefix(2);
    base = 16;
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text.front()))) return {};
  } else if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return {};
  }
  int64_t value;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return {};
  return value;
}

// Reads keys one after another until the first bad one; later reads then do nothing.
class KeyReader {
 public:
  KeyReader(INI_IO::Profile& profile, const std::filesystem::path& file)
      : profile_(profile), file_(file) {}

  template <typename Field>
  void Read(const std::string& section, const char* key, const char* default_text,
            const Conversion& conversion, Field& field) {
    if (std::optional<int64_t> value = Value(section, key, default_text, conversion)) {
      field = static_cast<Field>(*value);
    }
  }

  void ReadBoolean(const std::string& section, const char* key, const char* default_text,
                   int16_t& field) {
    if (std::optional<int64_t> value = Value(section, key, default_text, kBoolean)) {
      field = *value != 0 ? -1 : 0;
    }
  }

  // A key whose absence means the feature is off: the field stays unset.
  void ReadOptional(const std::string& section, const char* key, const Conversion& conversion,
                    std::optional<int32_t>& field) {
    if (!profile_.Find(section, key).has_value()) return;
    if (std::optional<int64_t> value = Value(section, key, "", conversion)) {
      field = static_cast<int32_t>(*value);
    }
  }

  const std::optional<BadSetting>& bad() const { return bad_; }

 private:
  std::optional<int64_t> Value(const std::string& section, const char* key,
                               const char* default_text, const Conversion& conversion) {
    if (bad_) return {};
    const bool in_file = profile_.Find(section, key).has_value();
    const std::string text = INI_IO::GetPrivateProfileStringA(section, key, default_text,
                                                              kSettingValueBufferSize, profile_);
    std::optional<int64_t> value = ParseInteger(text);
    if (value && *value >= conversion.min && *value <= conversion.max) return value;
    // A value the user never wrote is named as the default, so that the missing key is seen.
    const std::string what = in_file ? "\"" + text + "\" is not "
                                     : "not in the file, and its default \"" + text + "\" is not ";
    bad_ = BadSetting{"Bad setting in \"" + file_.string() + "\", section [" + section +
                      "], key \"" + key + "\": " + what + conversion.expected + "."};
    return {};
  }

  INI_IO::Profile& profile_;
  const std::filesystem::path& file_;
  std::optional<BadSetting> bad_;
};

// Whether `name` is the section of a region: the prefix, any case, and an index in decimal
// without sign or leading zeros.
bool IsRegionSection(std::string_view name) {
  const std::string_view prefix = kRegionSectionPrefix;
  if (name.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  const std::string_view index = name.substr(prefix.size());
  return (index == "0" || index.front() != '0') &&
         std::all_of(index.begin(), index.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// One line per name of the file that no reader asked for.
std::vector<std::string> UnreadLines(const INI_IO::Profile& profile,
                                     const std::filesystem::path& file, int16_t region_count) {
  const std::string start = "Settings file \"" + file.string() + "\": ";
  const INI_IO::Profile::NeverAsked never = profile.Unasked();
  std::vector<std::string> lines;
  for (const std::string& key : never.keys_before_any_section) {
    lines.push_back(start + "key " + key + " before any section, not read.");
  }
  for (const std::string& section : never.sections) {
    lines.push_back(start + (IsRegionSection(section)
                                 ? "section [" + section + "] not read, as mem_regions is " +
                                       std::to_string(region_count) + "."
                                 : "unknown section [" + section + "], not read."));
  }
  for (const auto& [section, key] : never.keys) {
    lines.push_back(start + "unknown key " + key + " in [" + section + "], not read.");
  }
  return lines;
}

// The file's content, or the sentence that says why it cannot be had.
std::variant<INI_IO::Profile, BadSetting> ReadProfile(const std::filesystem::path& file,
                                                      IfMissing if_missing, bool& found) {
  found = false;
  try {
    INI_IO::Profile profile = INI_IO::Profile::Read(file);
    found = true;
    return profile;
  } catch (const automation::Error& error) {
    if (error.number == automation::kErrFileNotFound && if_missing == IfMissing::kDefaults) {
      return INI_IO::Profile();
    }
    return BadSetting{"Bad setting in \"" + file.string() + "\": " + FileFault(error, file) + "."};
  }
}

constexpr const char* kGeneralKeys[] = {
    "commport",     "bitrate",     "can_prescale", "can_capture",    "can_drivetx", "can_proptime",
    "can_3xsample", "can_phase1",  "can_phase2",   "can_phase2free", "can_sjw",     "can_filter",
    "wd_interval",  "wd_maxcount", "boot_control", "boot_data",      "boot_code",   "mem_regions",
    "target_frame_us", "target_row_bytes", "target_row_us", "verdict_id", "verdict_ms"};
constexpr const char* kRegionKeys[] = {"r_startaddr", "r_endaddr", "r_block", "r_progressblock"};

// After a bad value, which stops the reading: asks for every key a reader knows, so that only
// the names no reader would ever read are left unasked.
void AskEveryKnownKey(INI_IO::Profile& profile) {
  for (const char* key : kGeneralKeys) profile.Find(kSettingsSection, key);
  const INI_IO::Profile::NeverAsked never = profile.Unasked();
  std::vector<std::string> regions;
  for (const std::string& section : never.sections) regions.push_back(section);
  for (const auto& [section, key] : never.keys) regions.push_back(section);
  for (const std::string& section : regions) {
    if (!IsRegionSection(section)) continue;
    for (const char* key : kRegionKeys) profile.Find(section, key);
  }
}

Settings ReadValues(KeyReader& reader) {
  Settings s;
  CanTimingValues& timing = s.CanTiming;
  const std::string section = kSettingsSection;
  reader.Read(section, "commport", "2", PortNumber(), s.CommPort);
  reader.Read(section, "bitrate", "57600", kBitRate, s.BitRate);
  reader.Read(section, "can_prescale", "1", k16Bit, timing.zant_BRP);
  reader.ReadBoolean(section, "can_capture", "0", timing.zant_CANCAP);
  reader.ReadBoolean(section, "can_drivetx", "1", timing.zant_ENDRHI);
  reader.Read(section, "can_proptime", "2", k16Bit, timing.zant_PRSEG);
  reader.ReadBoolean(section, "can_3xsample", "0", timing.zant_SAM);
  reader.Read(section, "can_phase1", "7", k16Bit, timing.zant_SEG1PH);
  reader.Read(section, "can_phase2", "7", k16Bit, timing.zant_SEG2PH);
  reader.ReadBoolean(section, "can_phase2free", "1", timing.zant_SEG2PHTS);
  reader.Read(section, "can_sjw", "3", k16Bit, timing.zant_SJW);
  reader.ReadBoolean(section, "can_filter", "0", timing.zant_WAKFIL);
  reader.Read(section, "wd_interval", "200", kIntervalMs, s.WatchdogIntervalMs);
  reader.Read(section, "wd_maxcount", "10", kTickCount, s.WatchdogMax);
  reader.Read(section, "boot_control", "4", k16Bit, s.BootControlId);
  reader.Read(section, "boot_data", "5", k16Bit, s.BootDataId);
  reader.Read(section, "boot_code", "28", kByte, s.BootCode);
  reader.Read(section, "mem_regions", "0", k16Bit, s.RegionCount);

  if (!reader.bad() && s.RegionCount > 0) {
    s.RegionStart.resize(s.RegionCount);
    s.RegionEnd.resize(s.RegionCount);
    s.RegionBlock.resize(s.RegionCount);
    s.RegionProgress.resize(s.RegionCount);
    for (int i = 0; i < s.RegionCount && !reader.bad(); ++i) {
      const std::string region = kRegionSectionPrefix + std::to_string(i);
      reader.Read(region, "r_startaddr", "512", kStartAddress, s.RegionStart[i]);
      reader.Read(region, "r_endaddr", "513", EndAddress(s.RegionStart[i]), s.RegionEnd[i]);
      reader.Read(region, "r_block", "0", kBlockBytes, s.RegionBlock[i]);
      reader.Read(region, "r_progressblock", "0", kProgressStep, s.RegionProgress[i]);
    }
  }
  reader.Read(section, "target_frame_us", "0", kPaceUs, s.Pace.frame_us);
  reader.Read(section, "target_row_bytes", "0", kRowBytes, s.Pace.row_bytes);
  reader.Read(section, "target_row_us", "0", RowUs(s.Pace.row_bytes), s.Pace.row_us);
  reader.ReadOptional(section, "verdict_id", kVerdictId, s.VerdictId);
  reader.Read(section, "verdict_ms", kDefaultVerdictMs, kVerdictMs, s.VerdictMs);
  return s;
}

}  // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& self_link) {
  return ProgramFolder(self_link) / (ProgramName(self_link) + ".INI");
}

SettingsReading ReadSettings(const std::filesystem::path& settings_file, IfMissing if_missing) {
  SettingsReading reading;
  auto content = ReadProfile(settings_file, if_missing, reading.file_found);
  if (BadSetting* bad = std::get_if<BadSetting>(&content)) {
    reading.values = std::move(*bad);
    return reading;
  }
  INI_IO::Profile& profile = std::get<INI_IO::Profile>(content);
  KeyReader reader(profile, settings_file);
  Settings s = ReadValues(reader);
  if (reader.bad()) {
    AskEveryKnownKey(profile);
    reading.unread = UnreadLines(profile, settings_file, s.RegionCount);
    reading.values = *reader.bad();
  } else {
    reading.unread = UnreadLines(profile, settings_file, s.RegionCount);
    reading.values = std::move(s);
  }
  return reading;
}

}  // namespace tessel
