#include "tests/kernel/guest_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/kernel/guest_machine.h"

namespace kernel_test {
namespace {

constexpr const char* kInGuest = "TESSEL_IN_GUEST";

}  // namespace

bool InGuest() { return std::getenv(kInGuest) != nullptr; }

void RunCurrentTestInGuest(const std::string& serial_line,
                           const std::vector<std::string>& kernel_arguments) {
  if (const std::optional<std::string> why = GuestUnavailable()) GTEST_SKIP() << *why;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  GuestOptions options;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  options.argv = {self.string(),
                  std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  // The build tree the test program lies in (bin/ of it): the programs and libraries it starts.
  options.host_folders = {self.parent_path().parent_path().string()};
  options.environment = {{kInGuest, "1"},
                         {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
                         {"HOME", "/tmp"},
                         {"TMPDIR", "/tmp"}};
  options.serial_line = serial_line;
  options.kernel_arguments = kernel_arguments;
  const GuestResult result = RunInGuest(options);
  EXPECT_EQ(result.status, 0) << "in the guest (" << result.took.count() << " ms):\n"
                              << result.console;
}

}  // namespace kernel_test
