#include "tessel/core/settings.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "tessel/core/ini_io.h"

namespace tessel {
namespace {

// The range a key's value must lie in, and how the bad-setting sentence says so.
struct Conversion {
  int64_t min;
  int64_t max;
  const char* expected;
};

constexpr Conversion k16Bit{-32768, 32767, "an integer from -32768 to 32767"};
constexpr Conversion k32Bit{std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(),
                            "an integer from -2147483648 to 2147483647"};
constexpr Conversion kByte{0, 255, "an integer from 0 to 255"};
constexpr Conversion kBoolean{-32768, 32767,
                              "an integer from -32768 to 32767 (0 for False, any other for True)"};
// A negative count or interval would leave the watchdog without effect.
constexpr Conversion kTickCount{0, 32767, "a tick count from 0 to 32767"};
constexpr Conversion kIntervalMs{0, 32767, "an interval from 0 to 32767 milliseconds"};
// A region of 0 bytes per frame would never advance.
constexpr Conversion kBlockBytes{1, 255, "a number of bytes from 1 to 255"};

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
  explicit KeyReader(const std::filesystem::path& file) : file_(file) {}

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

  const std::optional<BadSetting>& bad() const { return bad_; }

 private:
  std::optional<int64_t> Value(const std::string& section, const char* key,
                               const char* default_text, const Conversion& conversion) {
    if (bad_) return {};
    const std::string text = INI_IO::GetPrivateProfileStringA(section, key, default_text,
                                                              kSettingValueBufferSize, file_);
    std::optional<int64_t> value = ParseInteger(text);
    if (value && *value >= conversion.min && *value <= conversion.max) return value;
    bad_ =
        BadSetting{"Bad setting in \"" + file_.string() + "\", section [" + section + "], key \"" +
                   key + "\": \"" + text + "\" is not " + conversion.expected + "."};
    return {};
  }

  const std::filesystem::path& file_;
  std::optional<BadSetting> bad_;
};

}  // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& self_link) {
  const std::filesystem::path program = ProgramFile(self_link);
  return program.parent_path() / (program.filename().string() + ".INI");
}

SettingsOrBadSetting ReadSettings(const std::filesystem::path& settings_file) {
  Settings s;
  CanTimingValues& timing = s.CanTiming;
  KeyReader reader(settings_file);
  const std::string section = kSettingsSection;
  reader.Read(section, "commport", "2", k16Bit, s.CommPort);
  reader.Read(section, "bitrate", "57600", k32Bit, s.BitRate);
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
      reader.Read(region, "r_startaddr", "512", k32Bit, s.RegionStart[i]);
      reader.Read(region, "r_endaddr", "513", k32Bit, s.RegionEnd[i]);
      reader.Read(region, "r_block", "0", kBlockBytes, s.RegionBlock[i]);
      reader.Read(region, "r_progressblock", "0", k16Bit, s.RegionProgress[i]);
    }
  }
  if (reader.bad()) return *reader.bad();
  return s;
}

}  // namespace tessel
