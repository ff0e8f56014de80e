// time_of_day.h: the time of day as the status log shows it, without the date.
//
// In the user's locale: strftime's %X (time_of_day_posix.cpp), on Windows the user's own time
// format from the control panel (time_of_day_win32.cpp).
#ifndef TESSEL_CORE_PLATFORM_TIME_OF_DAY_H_
#define TESSEL_CORE_PLATFORM_TIME_OF_DAY_H_

#include <string>

namespace tessel {

std::string LocalTimeOfDay();

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_TIME_OF_DAY_H_
