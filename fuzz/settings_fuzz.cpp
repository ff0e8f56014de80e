// settings_fuzz: one input is one settings file, read by ReadSettings and by
// INI_IO::GetPrivateProfileStringA.
//
// ReadSettings never throws for the content and gives either settings within every key's range
// or a bad setting that names the file, and every line about names it did not read names the
// file too. A value read into a smaller buffer is the start of the
// same value read into a larger one, and never longer than the buffer allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "automation/error.h"
#include "fuzz/fuzz_check.h"
#include "tessel/core/settings/ini_io.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

bool IsBoolean(int16_t value) { return value == -1 || value == 0; }

void CheckInRange(const Settings& s) {
  const CanTimingValues& t = s.CanTiming;
  FUZZ_CHECK(IsBoolean(t.zant_SEG2PHTS) && IsBoolean(t.zant_SAM) && IsBoolean(t.zant_WAKFIL) &&
             IsBoolean(t.zant_ENDRHI) && IsBoolean(t.zant_CANCAP));
  FUZZ_CHECK(s.WatchdogIntervalMs >= 0 && s.WatchdogMax >= 0);
  const std::size_t regions = s.RegionCount > 0 ? static_cast<std::size_t>(s.RegionCount) : 0;
  FUZZ_CHECK(s.RegionStart.size() == regions && s.RegionEnd.size() == regions &&
             s.RegionBlock.size() == regions && s.RegionProgress.size() == regions);
  for (const uint8_t block : s.RegionBlock) FUZZ_CHECK(block >= 1 && block <= kMaxRegionBlock);
  for (std::size_t i = 0; i < regions; ++i) {
    FUZZ_CHECK(s.RegionStart[i] >= 0 && s.RegionStart[i] <= s.RegionEnd[i] &&
               s.RegionEnd[i] <= kRegionAddressEnd && s.RegionProgress[i] >= 1);
  }
  FUZZ_CHECK(s.BitRate >= 1);
}

void CheckTruncation(INI_IO::Profile& file, const char* section, const char* key) {
  const std::string whole = INI_IO::GetPrivateProfileStringA(
      section, key, "none", std::numeric_limits<std::size_t>::max(), file);
  for (const std::size_t size : {0, 1, 2, 20}) {
    const std::string cut = INI_IO::GetPrivateProfileStringA(section, key, "none", size, file);
    FUZZ_CHECK(cut.size() < std::max<std::size_t>(size, 1));
    FUZZ_CHECK(whole.starts_with(cut));
  }
}

}  // namespace
}  // namespace tessel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const tessel::test_support::TempDir dir;
  const std::filesystem::path file =
      dir.Write("tessel.INI", {reinterpret_cast<const char*>(data), size});
  const tessel::SettingsReading read = tessel::ReadSettings(file);
  FUZZ_CHECK(read.file_found);
  if (const auto* settings = std::get_if<tessel::Settings>(&read.values)) {
    tessel::CheckInRange(*settings);
  } else {
    FUZZ_CHECK(std::get<tessel::BadSetting>(read.values).sentence.find(file.string()) !=
               std::string::npos);
  }
  for (const std::string& line : read.unread) FUZZ_CHECK(line.find(file.string()) != line.npos);
  try {
    tessel::INI_IO::Profile profile = tessel::INI_IO::Profile::Read(file);
    tessel::CheckTruncation(profile, tessel::kSettingsSection, "mem_regions");
    tessel::CheckTruncation(profile, "TESSEL_REGION0", "r_startaddr");
  } catch (const automation::Error&) {
    // A line past the bound: ReadSettings said so above.
  }
  return 0;
}
