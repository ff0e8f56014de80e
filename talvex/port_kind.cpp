#include "talvex/port_kind.h"

namespace talvex {
PortKind KindOf(const std::string& device) {
  if (device.starts_with(kAdapterPrefix)) return PortKind::kAdapter;
  if (device.starts_with(kSocketCanPrefix)) return PortKind::kSocketCan;
  // A KIND: in front of any folder; a path may hold a colon further on (by-id names do).
  const std::size_t colon = device.find(':');
  return colon == std::string::npos || device.find('/') < colon ? PortKind::kWire
                                                                : PortKind::kOther;
}

std::string SerialDeviceOf(const std::string& device) {
  switch (KindOf(device)) {
    case PortKind::kWire:
      return device;
    case PortKind::kAdapter:
      return device.substr(kAdapterPrefix.size());
    case PortKind::kSocketCan:
    case PortKind::kOther:
      break;
  }
  return "";
}

}  // namespace talvex
