/*
 * Waits for the newline, not just for some output, so that a name arriving in pieces comes back
 * whole.
 */
#include "tests/support/nexosim_port.h"

namespace test_support {

std::string NexosimPort(ChildProcess& nexosim, std::chrono::milliseconds bound) {
  const std::string out = nexosim.ReadUntil(
      [](const std::string& t) { return t.find('\n') != std::string::npos; }, bound);
  return out.substr(0, out.find('\n'));
}

}  // namespace test_support
