/*
 * Turns a COMn name into a device path: the name is checked first, then an environment mapping
 * wins over the built-in default.
 */
#include "talvex/port_name.h"

#include <cstdlib>
#include <string_view>

namespace talvex {
namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::string_view kEnvironmentPrefix = "TALVEX_";
#ifdef _WIN32
// The system's own port of that name.
constexpr std::string_view kDefaultDevicePrefix = "\\\\.\\COM";
constexpr long kFirstDeviceNumber = 1;
#else
constexpr std::string_view kDefaultDevicePrefix = "/dev/ttyS";
constexpr long kFirstDeviceNumber = 0;
#endif
// More digits than any real port number; keeps the arithmetic far from overflow.
constexpr size_t kMaxDigits = 6;

// Length is checked along with the digits, so the later strtol cannot overflow; a lone 0 passes,
// 02 does not.
bool IsDecimalNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ResolvePortName(const char* port_name) {
  if (port_name == nullptr) return std::nullopt;
  std::string_view name(port_name);
  if (!name.starts_with(kPrefix)) return std::nullopt;
  std::string_view number = name.substr(kPrefix.size());
  if (!IsDecimalNumber(number)) return std::nullopt;

  const std::string variable = std::string(kEnvironmentPrefix) + std::string(name);
  if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0') {
    return std::string(mapped);
  }
  const long n = std::strtol(std::string(number).c_str(), nullptr, 10);
  // COM0 gets this far only without a mapping, and n - 1 would be negative for it.
  if (n < 1) return std::nullopt;
  // COM2 gives 2 - 1 + 0, so /dev/ttyS1; on Windows 2 - 1 + 1 keeps the number 2.
  return std::string(kDefaultDevicePrefix) + std::to_string(n - 1 + kFirstDeviceNumber);
}

}  // namespace talvex
