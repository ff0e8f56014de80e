#include <ctime>

#include "tessel/core/platform/time_of_day.h"

namespace tessel {

std::string LocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  return std::strftime(text, sizeof text, "%X", &local) ? text : "";
}

}  // namespace tessel
