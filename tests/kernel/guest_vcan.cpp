#include "tests/kernel/guest_vcan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/child_process.h"

namespace kernel_test {

void AddVcan(const std::string& name) {
  const std::vector<std::vector<std::string>> commands = {
      {"/usr/sbin/ip", "link", "add", "dev", name, "type", "vcan"},
      {"/usr/sbin/ip", "link", "set", name, "up"}};
  for (const std::vector<std::string>& argv : commands) {
    test_support::ChildOptions options;
    options.argv = argv;
    test_support::ChildProcess ip(options);
    ASSERT_EQ(ip.Wait(std::chrono::seconds(60)), 0) << ip.output() << ip.errors();
  }
}

}  // namespace kernel_test
