#include <cerrno>

#include "socketcan/link_rate.h"
#include "socketcan/raw_can_socket.h"
#include "talvex/socketcan_link.h"
#include "talvex/socketcan_port.h"

namespace talvex {

std::shared_ptr<MemoryLink> OpenSocketCanLink(const std::string& interface,
                                              AdapterPortSettings settings) {
  int error = 0;
  std::unique_ptr<socketcan::RawCanSocket> socket =
      socketcan::RawCanSocket::Open(interface, &error);
  if (!socket) {
    errno = error;
    return nullptr;
  }
  const socketcan::LinkRate rate = socketcan::QueryLinkRate(interface);
  if (!rate.asked) {
    errno = rate.error;
    return nullptr;
  }
  SocketCanBusConfig config{settings.bus.port_name,   interface,           settings.bus.osc_hz,
                            settings.bus.time_out_ms, settings.bus.handle, rate.bit_rate,
                            settings.bus.window,      rate.driver_echoes};
  if (rate.error_counts) {
    config.interface_errors = ErrorCounts{rate.error_counts->tx, rate.error_counts->rx};
  }
  return std::make_shared<SocketCanLink>(std::move(socket), std::make_unique<can::SystemClock>(),
                                         std::move(config), std::move(settings.journal));
}

}  // namespace talvex
