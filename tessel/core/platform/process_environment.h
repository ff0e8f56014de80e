// process_environment.h: the variables of this process's environment that a run sets for
// itself, so that what it loads later (the serial boot library) reads them as the user's own.
#ifndef TESSEL_CORE_PLATFORM_PROCESS_ENVIRONMENT_H_
#define TESSEL_CORE_PLATFORM_PROCESS_ENVIRONMENT_H_

#include <string>

namespace tessel {

// Sets `name` to `value` in place of any value it had. Call it before any other thread runs.
void SetProcessVariable(const std::string& name, const std::string& value);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_PROCESS_ENVIRONMENT_H_
