// hex_number.h: a number as the status log and the --check report write addresses.
#ifndef TESSEL_CORE_DOWNLOAD_HEX_NUMBER_H_
#define TESSEL_CORE_DOWNLOAD_HEX_NUMBER_H_

#include <cstdint>
#include <string>

namespace tessel {

// The system's hexadecimal form: upper-case digits, no prefix, no leading zeros; a negative
// value as the eight digits of its two's complement.
std::string Hex(int32_t value);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_HEX_NUMBER_H_
