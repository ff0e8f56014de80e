#include "tessel/core/hex/hex_file_path.h"

#include <system_error>

#include "automation/error.h"

namespace tessel {

std::string HexFileToUse(const std::string& name, const std::filesystem::path& self_link) noexcept {
  try {
    const std::filesystem::path path = name;
    if (name.empty() || path.is_absolute()) return name;
    std::error_code error;
    if (std::filesystem::exists(ProgramFolder(self_link) / path, error)) return name;
    const std::filesystem::path here = std::filesystem::current_path(error) / path;
    if (error || !std::filesystem::exists(here, error)) return name;
    return here.lexically_normal().string();
  } catch (const automation::Error&) {
    return name;  // no program folder to look in: the reader says what is wrong
  } catch (const std::exception&) {
    return name;
  }
}

std::string PlacesLookedIn(const std::string& name,
                           const std::filesystem::path& self_link) noexcept {
  try {
    const std::filesystem::path path = name;
    if (name.empty() || path.is_absolute()) return "";
    std::error_code error;
    const std::filesystem::path beside = ProgramFolder(self_link) / path;
    const std::filesystem::path here = std::filesystem::current_path(error) / path;
    if (error || std::filesystem::exists(beside, error) || std::filesystem::exists(here, error)) {
      return "";
    }
    return " It was looked for as " + beside.lexically_normal().string() + " and as " +
           here.lexically_normal().string() + ".";
  } catch (const automation::Error&) {
    return "";
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace tessel
