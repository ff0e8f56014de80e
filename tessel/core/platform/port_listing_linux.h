// port_listing_linux.h: the port list from Linux's tables: sysfs and udev's links.
#ifndef TESSEL_CORE_PLATFORM_PORT_LISTING_LINUX_H_
#define TESSEL_CORE_PLATFORM_PORT_LISTING_LINUX_H_

#include <filesystem>

#include "tessel/core/platform/port_listing.h"

namespace tessel {

// Where the tables lie; a test gives a tree of its own.
struct PortTables {
  std::filesystem::path tty_classes = "/sys/class/tty";
  std::filesystem::path net_classes = "/sys/class/net";
  std::filesystem::path stable_names = "/dev/serial/by-id";
  std::filesystem::path devices = "/dev";
};

// Every tty with a device behind it, less the legacy 8250 ports that the kernel reserves whether
// or not a UART is there (their "type" reads 0); every network interface of the CAN type.
PortList ListPortsIn(const PortTables& tables);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_PORT_LISTING_LINUX_H_
