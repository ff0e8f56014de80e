// port_kind.h: which kind of port a port's device is, told apart by what TALVEX_COMn names
// (talvex.h): the one rule for the library, the component and the download program.
#ifndef TALVEX_PORT_KIND_H_
#define TALVEX_PORT_KIND_H_

#include <string>
#include <string_view>

namespace talvex {

inline constexpr std::string_view kAdapterPrefix = "slcan:";
inline constexpr std::string_view kSocketCanPrefix = "socketcan:";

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

}  // namespace talvex

#endif  // TALVEX_PORT_KIND_H_
