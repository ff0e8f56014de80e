#include <cstdlib>

#include "tessel/core/platform/process_environment.h"

namespace tessel {

void SetProcessVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace tessel
