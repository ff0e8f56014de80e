#include "tessel/core/download/module_state.h"

#include "talvex/port_kind.h"

namespace tessel {
namespace {

constexpr const char* kModule = "the interface's CAN module";

// "the interface device at /dev/ttyUSB0", "the adapter at /dev/ttyACM0", "can0".
std::string Who(const std::string& device) {
  switch (talvex::KindOf(device)) {
    case talvex::PortKind::kAdapter:
      return "the adapter at " + talvex::SerialDeviceOf(device);
    case talvex::PortKind::kSocketCan:
      return "the CAN interface " + device.substr(device.find(':') + 1);
    default:
      return "the interface device at " + device;
  }
}

}  // namespace

std::string StalledTransmitReason(std::optional<uint8_t> status, const std::string& device,
                                  const std::string& why) {
  if (!status) {
    return std::string(kModule) + " could not be asked for its state (" + why + ")";
  }
  const std::string is = std::string(kModule) + " is ";
  if (*status & kComStatTxBusOff) {
    return is + "bus-off: the bus has errors (a wrong bit rate, a missing terminator)";
  }
  if (*status & kComStatTxPassive) {
    return "no node acknowledged: " + is +
           "error passive (transmit error count 128 or more). Is the target powered and on the "
           "bus, and is the CAN bit rate right?";
  }
  if (*status & kComStatRxPassive) {
    return is +
           "error passive from errors in what it receives (receive error count 128 or "
           "more): is the CAN bit rate right?";
  }
  if (*status & kComStatTxWarning) {
    return "no node acknowledged: " + std::string(kModule) +
           " warns of transmit errors (transmit error count 96 or more). Is the target powered "
           "and on the bus, and is the CAN bit rate right?";
  }
  if (*status & kComStatRxWarning) {
    return std::string(kModule) +
           " warns of errors in what it receives (receive error count 96 or more): is the CAN "
           "bit rate right?";
  }
  return std::string(kModule) + " shows no bus error: " + Who(device) +
         " did not send the frame. Does it still answer?";
}

}  // namespace tessel
