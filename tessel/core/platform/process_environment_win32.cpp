#include <cstdlib>

#include "tessel/core/platform/process_environment.h"

namespace tessel {

void SetProcessVariable(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

}  // namespace tessel
