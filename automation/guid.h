// guid.h: the 128-bit identifiers of libraries, classes, interfaces and records.
#ifndef AUTOMATION_GUID_H_
#define AUTOMATION_GUID_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  constexpr bool operator==(const Guid&) const = default;

  // Registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hexadecimal.
  std::string ToString() const;
  // Accepts the registry form with or without braces, in either case.
  static std::optional<Guid> Parse(std::string_view text);
};

}  // namespace automation

#endif  // AUTOMATION_GUID_H_
