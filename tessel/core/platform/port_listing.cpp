#include "tessel/core/platform/port_listing.h"

#include <algorithm>

namespace tessel {

std::string PortListText(const PortList& list) {
  std::string text =
      "Serial devices (--port DEVICE, or --port slcan:DEVICE for a serial-line CAN "
      "adapter):\n";
  if (list.serial.empty()) text += "  none\n";
  std::size_t width = 0;
  for (const SerialDevice& device : list.serial) width = std::max(width, device.path.size());
  for (const SerialDevice& device : list.serial) {
    text += "  " + device.path + std::string(width - device.path.size(), ' ') + "  " +
            (device.driver.empty() ? "driver unknown" : device.driver) + "\n";
    for (const std::string& name : device.stable_names) {
      text += "  " + std::string(width, ' ') + "  also " + name + "\n";
    }
  }
  text += "CAN interfaces of the kernel:\n";
  if (list.can.empty()) text += "  none\n";
  for (const CanInterface& can : list.can) {
    text += "  " + can.name + (can.state.empty() ? "" : "  " + can.state) + "\n";
  }
  return text;
}

}  // namespace tessel
