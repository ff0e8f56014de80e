// port_kind.h: which kind of port a port's device is, as the serial boot library tells them
// apart by what TALVEX_COMn names (talvex/talvex.h).
#ifndef TESSEL_CORE_DOWNLOAD_PORT_KIND_H_
#define TESSEL_CORE_DOWNLOAD_PORT_KIND_H_

#include <string>

namespace tessel {

enum class PortKind {
  kWire,       // a device path: an interface device on a serial line
  kAdapter,    // slcan:PATH, a serial-line CAN adapter at PATH
  kSocketCan,  // socketcan:IFACE, a CAN interface of the kernel
  kOther,      // KIND:... of no kind named here
};

// The kind of `device`, the name a port resolves to.
PortKind KindOf(const std::string& device);

// The serial device a wire or adapter port opens (PATH of slcan:PATH); empty for the others.
std::string SerialDeviceOf(const std::string& device);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_PORT_KIND_H_
