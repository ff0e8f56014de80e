// port_listing.h: --list-ports, the serial devices and the CAN interfaces this machine has.
//
// A serial device is listed with its driver and the stable names that point at it (on Linux the
// links of /dev/serial/by-id, which stay the same whichever USB socket a board is in); a CAN
// interface of the kernel with its state. The list is read from the system's own tables (Linux:
// port_listing_linux.h; Windows: the registry's serial devices, and no CAN interface) and
// nothing is opened. The text form is the same on every system.
#ifndef TESSEL_CORE_PLATFORM_PORT_LISTING_H_
#define TESSEL_CORE_PLATFORM_PORT_LISTING_H_

#include <string>
#include <vector>

namespace tessel {

struct SerialDevice {
  std::string path;                       // /dev/ttyUSB0
  std::string driver;                     // ftdi_sio; empty: unknown
  std::vector<std::string> stable_names;  // /dev/serial/by-id/usb-..., sorted

  bool operator==(const SerialDevice&) const = default;
};

struct CanInterface {
  std::string name;   // can0
  std::string state;  // "up", "down", ...; empty: unknown

  bool operator==(const CanInterface&) const = default;
};

struct PortList {
  std::vector<SerialDevice> serial;  // by path
  std::vector<CanInterface> can;     // by name
};

// This machine's.
PortList ListPorts();

// The list for the user, with how each kind is named for --port; ends in a line end.
std::string PortListText(const PortList& list);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_PORT_LISTING_H_
