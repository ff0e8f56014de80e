// progress_share.h: how full the progress bar is, for every face alike.
#ifndef TESSEL_CORE_FACE_PROGRESS_SHARE_H_
#define TESSEL_CORE_FACE_PROGRESS_SHARE_H_

#include <algorithm>
#include <cmath>

namespace tessel {

// `value` as a share of [min, max], 0 to 1. The core may set a value past the maximum, or a
// maximum of 0 or less; the bar then shows clamped, never an error.
inline double ProgressShare(float min, float max, float value) {
  if (!(max > min) || std::isnan(value)) return 0;
  return (std::clamp(double{value}, double{min}, double{max}) - min) / (double{max} - double{min});
}

}  // namespace tessel

#endif  // TESSEL_CORE_FACE_PROGRESS_SHARE_H_
