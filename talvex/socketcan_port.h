// socketcan_port.h: the third kind of port, TALVEX_COMn=socketcan:IFACE, a SocketCAN network
// interface such as can0, slcan0 or vcan0.
//
// Its settings are those of adapter ports (adapter_port.h): TALVEX_COMn_OSC, TALVEX_COMn_WINDOW
// (here the frames in flight awaiting their echoes, where the interface's driver echoes them: 1
// to 32, kDefaultSocketCanWindow when unset; socketcan_bus.h) and TALVEX_LOG.
#ifndef TALVEX_SOCKETCAN_PORT_H_
#define TALVEX_SOCKETCAN_PORT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "talvex/adapter_port.h"
#include "talvex/memory_link.h"
#include "talvex/socketcan_bus.h"

namespace talvex {

// IFACE, when `resolved` (what the port name resolved to) is "socketcan:IFACE" with IFACE not
// empty.
std::optional<std::string> SocketCanInterface(std::string_view resolved);

// The link over a CAN_RAW socket bound to `interface`, with the rate it reports. nullptr, with
// errno set to the system's reason, when the socket cannot be bound (no AF_CAN, no such
// interface, an interface that is down) or the interface cannot be asked for its rate; always on
// Windows, which has no SocketCAN (EAFNOSUPPORT).
std::shared_ptr<MemoryLink> OpenSocketCanLink(const std::string& interface,
                                              AdapterPortSettings settings);

}  // namespace talvex

#endif  // TALVEX_SOCKETCAN_PORT_H_
