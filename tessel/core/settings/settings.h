// tessel/core/settings: the settings file, from where it lies and its INI text to the checked
// values a download runs with (this header).
//
// settings.h: the settings a download runs with, read once from the settings file.
//
// Section [TESSEL] holds the general keys, [TESSEL_REGION0], [TESSEL_REGION1], ... one memory
// region each. The file is read and parsed once (INI_IO::Profile); every value then goes through
// INI_IO::GetPrivateProfileStringA with a buffer of 20 characters, so only its first 19 count.
// A file that does not exist, a missing section or key gives the key's default; a file that
// exists but cannot be read is a bad setting. A value is a decimal integer with an optional
// sign, or hexadecimal written 0x... or &H...; one that is empty, no such number, or outside the
// range of its key is a bad setting, and the download must not start with it. The ranges leave
// out what the download would certainly fail on: region addresses beyond the boot protocol's 24
// bits, a region ending below its start, blocks of more than the 8 bytes of a CAN frame, a
// progress step below 1, a bit rate below 1, a port that cannot be named. ReadSettings reads
// the keys in a fixed order and stops at the first bad one.
#ifndef TESSEL_CORE_SETTINGS_SETTINGS_H_
#define TESSEL_CORE_SETTINGS_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tessel/core/platform/program_file.h"

namespace tessel {

inline constexpr const char* kSettingsSection = "TESSEL";
inline constexpr const char* kRegionSectionPrefix = "TESSEL_REGION";  // then the index, decimal
inline constexpr std::size_t kSettingValueBufferSize = 20;
// The boot protocol's control frame carries 24 bits of a region's start address.
inline constexpr int32_t kRegionAddressEnd = 0x1000000;
inline constexpr int32_t kMaxRegionBlock = 8;  // data bytes of one CAN frame

// The bit timing and I/O settings of the interface device's CAN module, in the order and with
// the types of the component's record zantCANControl. Booleans are 16-bit: True -1, False 0.
struct CanTimingValues {
  int32_t zant_SJW = 0;       // zant1to4Tq: time quanta - 1
  int16_t zant_BRP = 0;       // bit-rate prescaler
  int16_t zant_SEG2PHTS = 0;  // boolean
  int16_t zant_SAM = 0;       // boolean
  int32_t zant_SEG1PH = 0;    // zant1to8Tq: time quanta - 1
  int32_t zant_PRSEG = 0;     // zant1to8Tq
  int16_t zant_WAKFIL = 0;    // boolean
  int32_t zant_SEG2PH = 0;    // zant1to8Tq
  int16_t zant_ENDRHI = 0;    // boolean
  int16_t zant_CANCAP = 0;    // boolean

  bool operator==(const CanTimingValues&) const = default;
};

// The pace a target that writes its own flash needs: it takes a frame only between its flash
// operations, which stall it. All 0: no pause, frames go as fast as the port takes them.
struct TargetPace {
  int32_t frame_us = 0;   // least time from one data frame's hand-over to the next
  int32_t row_bytes = 0;  // bytes of the target's erase row; 0: no row pause
  int32_t row_us = 0;     // more before the data frame that starts a new row

  bool operator==(const TargetPace&) const = default;
};

inline constexpr int32_t kMaxPaceUs = 1000000;
inline constexpr int32_t kExtendedIdMax = 0x1FFFFFFF;
inline constexpr const char* kDefaultVerdictMs = "2000";

struct Settings {
  int32_t CommPort = 0;  // serial port "COM" n of the interface device
  int32_t BitRate = 0;   // of that serial link, bits per second
  CanTimingValues CanTiming;
  int32_t WatchdogIntervalMs = 0;  // tick interval of the watchdog; 0: no watchdog
  int16_t WatchdogMax = 0;         // ticks without progress allowed, 0 or more
  int32_t BootControlId = 0;       // CAN identifier of the control frames
  int32_t BootDataId = 0;          // CAN identifier of the data frames
  uint8_t BootCode = 0;            // control code of every control frame
  int16_t RegionCount = 0;         // memory regions; 0 or less: none
  // One entry per region when RegionCount > 0, else empty.
  std::vector<int32_t> RegionStart;     // first address
  std::vector<int32_t> RegionEnd;       // first address after the region
  std::vector<uint8_t> RegionBlock;     // data bytes per data frame, 1 to 8
  std::vector<int16_t> RegionProgress;  // progress step, an address multiple, 1 or more
  // Keys beside the download's own, read after the regions; absent, the download is as ever.
  TargetPace Pace;
  std::optional<int32_t> VerdictId;  // extended identifier of the target's verdict frame
  int32_t VerdictMs = 0;             // how long to wait for it after the end command

  bool operator==(const Settings&) const = default;
};

// A setting the download cannot run with. `sentence` names the settings file, the section, the
// key, the value as read and what was expected, in one sentence for the status log.
struct BadSetting {
  std::string sentence;
};

using SettingsOrBadSetting = std::variant<Settings, BadSetting>;

// Whether a settings file that does not exist takes the defaults (the one looked for beside the
// program) or is a bad setting (one the user named).
enum class IfMissing { kDefaults, kBadSetting };

// What ReadSettings found in the file besides the values.
struct SettingsReading {
  SettingsOrBadSetting values;
  bool file_found = false;  // false: no such file, every key took its default
  // One line for the user per key or section of the file that no reader read, naming the file:
  // a misspelt name, or a region beyond mem_regions. With a bad value, which stops the reading,
  // only the names no reader would read: the misspelt ones, which the user is to see before
  // the refusal they may cause.
  std::vector<std::string> unread;
};

// The settings file of the program that `self_link` names.
std::filesystem::path SettingsFilePath(const std::filesystem::path& self_link = kSelfExeLink);

// Reads every key, in order, from `settings_file`. Never throws for the file or its content.
SettingsReading ReadSettings(const std::filesystem::path& settings_file,
                             IfMissing if_missing = IfMissing::kDefaults);

}  // namespace tessel

#endif  // TESSEL_CORE_SETTINGS_SETTINGS_H_
