// guest_vcan.h: test helper, in a guest kernel (guest_test.h): a virtual CAN interface.
#ifndef TESTS_KERNEL_GUEST_VCAN_H_
#define TESTS_KERNEL_GUEST_VCAN_H_

#include <string>

namespace kernel_test {

// Adds the vcan interface `name` and brings it up; a test failure (with ip's words) when ip
// cannot. Call under ASSERT_NO_FATAL_FAILURE.
void AddVcan(const std::string& name);

}  // namespace kernel_test

#endif  // TESTS_KERNEL_GUEST_VCAN_H_
