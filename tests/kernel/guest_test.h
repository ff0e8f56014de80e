// guest_test.h: test helper: a GoogleTest case whose body runs inside a guest kernel.
//
// A kernel test begins with
//   if (!kernel_test::InGuest()) return kernel_test::RunCurrentTestInGuest();
// On the host that boots a guest (guest_machine.h) running this test program with only the
// current test selected; the case passes when it passed there, is skipped with the reason when
// no guest can be booted here, and fails with the guest's console otherwise. The rest of the
// body runs only in the guest. A case with a host side of its own (a program the guest reaches
// through its second serial line) sets that up first and passes the terminal device.
#ifndef TESTS_KERNEL_GUEST_TEST_H_
#define TESTS_KERNEL_GUEST_TEST_H_

#include <string>
#include <vector>

namespace kernel_test {

// True in the guest that RunCurrentTestInGuest booted.
bool InGuest();

// Runs the current test in a guest, its ttyS1 on `serial_line` when that is not empty, with
// `kernel_arguments` added to the kernel's command line (guest_machine.h).
void RunCurrentTestInGuest(const std::string& serial_line = {},
                           const std::vector<std::string>& kernel_arguments = {});

}  // namespace kernel_test

#endif  // TESTS_KERNEL_GUEST_TEST_H_
