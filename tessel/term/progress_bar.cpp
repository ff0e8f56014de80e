#include "tessel/term/progress_bar.h"

#include <cmath>
#include <cstdio>

namespace tessel {

std::string FormatProgressBar(float min, float max, float value, int width) {
  double fraction = 0;
  if (max > min && std::isfinite(value)) {
    fraction = (static_cast<double>(value) - min) / (static_cast<double>(max) - min);
  }
  fraction = std::fmin(1.0, std::fmax(0.0, fraction));
  const int filled = static_cast<int>(fraction * width);
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  char percent[8];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100));
  return bar + percent;
}

}  // namespace tessel
