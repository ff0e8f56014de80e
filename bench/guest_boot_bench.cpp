// The kernel tests' guest: how long booting it, running /bin/true in it and powering it off
// takes under software emulation, from QEMU's start to its end. Nine runs one after the other;
// the median and the range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/kernel/guest_machine.h"

int main() {
  setenv("TESSEL_GUEST_KERNEL", TESSEL_GUEST_KERNEL_DIR, 0);
  if (const auto why = kernel_test::GuestUnavailable()) {
    std::printf("no guest: %s\n", why->c_str());
    return 1;
  }
  std::vector<long> took;
  for (int i = 0; i < 9; ++i) {
    const kernel_test::GuestResult result = kernel_test::RunInGuest({.argv = {"/bin/true"}});
    if (result.status != 0) {
      std::printf("the guest failed:\n%s\n", result.console.c_str());
      return 1;
    }
    took.push_back(result.took.count());
  }
  std::sort(took.begin(), took.end());
  std::printf("guest boot, /bin/true, power-off: median %ld ms (%ld to %ld ms, %zu runs)\n",
              took[took.size() / 2], took.front(), took.back(), took.size());
  return 0;
}
