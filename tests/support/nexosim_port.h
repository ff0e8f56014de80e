// nexosim_port.h: test helper: the port a started nexosim serves, as its first line tells it.
#ifndef TESTS_SUPPORT_NEXOSIM_PORT_H_
#define TESTS_SUPPORT_NEXOSIM_PORT_H_

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace test_support {

// nexosim's first line, waited for at most `bound` (empty when none came).
std::string NexosimPort(ChildProcess& nexosim,
                        std::chrono::milliseconds bound = std::chrono::milliseconds(10000));

}  // namespace test_support

#endif  // TESTS_SUPPORT_NEXOSIM_PORT_H_
