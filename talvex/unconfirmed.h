// unconfirmed.h: CloseNexo's result for frames an adapter port took and never got onto the bus
// (TALVEX_ERR_UNCONFIRMED, talvex.h), made by the library and read by its callers.
#ifndef TALVEX_UNCONFIRMED_H_
#define TALVEX_UNCONFIRMED_H_

#include <algorithm>
#include <cstdint>
#include <optional>

#include "talvex/talvex.h"

namespace talvex {

// The result for `frames` (at least 1) frames never confirmed.
inline int16_t UnconfirmedResult(uint64_t frames) {
  const uint64_t told = std::clamp<uint64_t>(frames, 1, TALVEX_MAX_UNCONFIRMED);
  return static_cast<int16_t>(TALVEX_ERR_UNCONFIRMED - static_cast<int32_t>(told));
}

// The frames such a result counts; none for any other result.
inline std::optional<int32_t> UnconfirmedFrames(int32_t result) {
  const int32_t frames = TALVEX_ERR_UNCONFIRMED - result;
  if (frames < 1 || frames > TALVEX_MAX_UNCONFIRMED) return std::nullopt;
  return frames;
}

}  // namespace talvex

#endif  // TALVEX_UNCONFIRMED_H_
