#include <windows.h>

#include "tessel/core/platform/time_of_day.h"

namespace tessel {

// The user's own time format from the control panel ("h:mm:ss tt", "HH:mm:ss"), as the
// system's clock shows it.
std::string LocalTimeOfDay() {
  char text[64];
  const int size = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, sizeof text);
  return size > 0 ? std::string(text, size - 1) : std::string();
}

}  // namespace tessel
