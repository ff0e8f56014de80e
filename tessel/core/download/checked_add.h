// checked_add.h: the download's 32-bit signed address arithmetic. A result outside 32 bits
// raises "Overflow", which ends the download on its error path instead of wrapping around.
#ifndef TESSEL_CORE_DOWNLOAD_CHECKED_ADD_H_
#define TESSEL_CORE_DOWNLOAD_CHECKED_ADD_H_

#include <cstdint>

#include "automation/error.h"

namespace tessel {

inline int32_t CheckedAdd(int64_t a, int64_t b) {
  const int64_t sum = a + b;
  if (sum < INT32_MIN || sum > INT32_MAX) throw automation::Overflow();
  return static_cast<int32_t>(sum);
}

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_CHECKED_ADD_H_
