// guest_machine.h: test helper: a command run in a real Linux kernel under QEMU.
//
// The guest is Debian's standard kernel as tests/kernel/fetch-kernel caches it in the folder
// named by TESSEL_GUEST_KERNEL, booted under software emulation (hardware virtualisation is not
// used: where it opens but does not run guests it would hang them). The command runs as root
// chrooted into the host's root, shared read-only, so that the programs built on the host run
// from where they were built; /tmp, /run and /dev are the guest's own, but the host's folders
// the command needs (`host_folders`) stay seen at their paths even when they lie under the host's
// /tmp or /run. A fresh folder of the host is shared writable at the same path and carries the
// command and its exit status. Paths may hold any character but a line end. The guest's
// first serial line is its console; its second (ttyS1) is a terminal device of the host when
// one is given.
#ifndef TESTS_KERNEL_GUEST_MACHINE_H_
#define TESTS_KERNEL_GUEST_MACHINE_H_

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kernel_test {

struct GuestOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment = {};  // all the command has
  std::string serial_line = {};  // a host terminal device for the guest's ttyS1; empty: none
  // More words of the kernel's command line, such as module parameters ("vcan.echo=1"), which
  // the initramfs's modprobe applies as it loads the module.
  std::vector<std::string> kernel_arguments = {};
  std::vector<std::string> host_folders = {};  // of the host, seen in the guest at their paths
  std::chrono::seconds bound{300};             // for boot, command and power-off together
};

struct GuestResult {
  std::optional<int> status;  // the command's exit status; nullopt when it never ended in the guest
  std::string console;        // the guest's console, kernel messages and the command's output
  std::chrono::milliseconds took{0};  // from QEMU's start to its end
};

// Why no guest can be booted here (QEMU missing, no kernel cached); nullopt when one can.
std::optional<std::string> GuestUnavailable();

// Boots a guest, runs the command in it and powers it off; the guest is killed at the bound.
GuestResult RunInGuest(const GuestOptions& options);

}  // namespace kernel_test

#endif  // TESTS_KERNEL_GUEST_MACHINE_H_
