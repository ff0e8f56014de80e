// sim_link.h: test helpers for libtalvex.so against a nexosim of the test's own.
#ifndef TESTS_SUPPORT_SIM_LINK_H_
#define TESTS_SUPPORT_SIM_LINK_H_

#include <memory>
#include <string>
#include <vector>

#include "nexosim/testing/sim_process.h"
#include "talvex/talvex.h"

namespace test_support {

// Starts nexosim with `args` and maps the port name "COM<n>" to its port; nullptr (with a test
// failure recorded) when it does not start.
std::unique_ptr<nexosim::testing::SimProcess> StartSimAs(int n,
                                                         const std::vector<std::string>& args);

// nexosim started as StartSimAs does, and a link to it opened at bit_rate with time_out_ms.
struct OpenedSim {
  std::unique_ptr<nexosim::testing::SimProcess> sim;
  int32_t handle = 0;  // the result of OpenNexo; greater than zero when open
};
OpenedSim OpenSim(int n, const std::vector<std::string>& args, int32_t bit_rate,
                  int32_t time_out_ms);

DeviceRequest Request(uint8_t command, uint8_t count, int32_t address, int16_t retries);

// The lines of a text file, for execution logs and traces.
std::vector<std::string> Lines(const std::string& path);

// A file name in the test's own temporary folder that no other test uses.
std::string TempPath(const std::string& name);

}  // namespace test_support

#endif  // TESTS_SUPPORT_SIM_LINK_H_
