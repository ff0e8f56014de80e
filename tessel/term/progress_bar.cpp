/*
 * Builds the bar's text from the share that ProgressShare returns.
 */
#include "tessel/term/progress_bar.h"

#include <cstdio>

#include "tessel/core/face/progress_share.h"

namespace tessel {

std::string FormatProgressBar(float min, float max, float value, int width) {
  const double fraction = ProgressShare(min, max, value);
  // Rounds down: a share of 0.58 over 10 cells fills 5. A share outside 0 to 1 would make one
  // count negative.
  const int filled = static_cast<int>(fraction * width);
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  char percent[8];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100));
  return bar + percent;
}

}  // namespace tessel
