#include "vireo/link_failure.h"

#include <optional>

#include "talvex/port_kind.h"
#include "talvex/port_name.h"
#include "talvex/talvex.h"
#include "talvex/unconfirmed.h"

namespace vireo {
namespace {

// The device the port stands for, as the user set it up; the port's name when it stands for none.
std::string DeviceOf(const std::string& port_name) {
  return talvex::ResolvePortName(port_name.c_str()).value_or(port_name);
}

bool IsAdapter(const std::string& device) {
  return talvex::KindOf(device) == talvex::PortKind::kAdapter;
}

// "/dev/ttyUSB0", or "the adapter at /dev/ttyACM0".
std::string Who(const std::string& device) {
  return IsAdapter(device) ? "the adapter at " + talvex::SerialDeviceOf(device) : device;
}

}  // namespace

std::string NoAnswerReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms) {
  return "no answer from " + Who(DeviceOf(port_name)) + " at " + std::to_string(bit_rate) +
         " bit/s within " + std::to_string(time_out_ms) +
         " ms: is the device powered, and is the rate right?";
}

std::string LinkFailureReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms,
                              int32_t result) {
  const std::string device = DeviceOf(port_name);
  switch (result) {
    case TALVEX_ERR_TIMEOUT:
      return NoAnswerReason(port_name, bit_rate, time_out_ms);
    case TALVEX_ERR_DAMAGED:
      return "the answers from " + Who(device) + " at " + std::to_string(bit_rate) +
             " bit/s came damaged: is the rate right, and is no other program using the line?";
    case TALVEX_ERR_REFUSED:
      return IsAdapter(device)
                 ? Who(device) +
                       " cannot set the CAN bit rate of the timing registers (the "
                       "serial boot library's line above names the rates it can)"
                 : "the interface device at " + device + " refused the register addresses";
    case TALVEX_ERR_PORT_LOST:
      return device + " went away: is it still plugged in?";
    case TALVEX_ERR_SESSION_LOST:
      return "the interface device at " + device + " restarted during a request";
    case TALVEX_ERR_VERSION:
      return "the interface device at " + device +
             " speaks another version of the serial protocol than the serial boot library (the "
             "library's line above names both): give the device the firmware of this release";
    case TALVEX_ERR_MODULE_STUCK:
      return "the CAN module of the interface device at " + device +
             " did not enter configuration mode: is the CAN bus wired and terminated, with no "
             "node holding it busy?";
    case TALVEX_ERR_UNKNOWN_HANDLE:
      return port_name + " is not open";
    default:
      return "the serial boot library failed the transfer on " + device + " (result " +
             std::to_string(result) + ")";
  }
}

std::string CloseFailureReason(const std::string& port_name, int32_t result) {
  const std::string device = DeviceOf(port_name);
  if (const std::optional<int32_t> frames = talvex::UnconfirmedFrames(result)) {
    const std::string held = *frames == 1 ? "1 frame" : std::to_string(*frames) + " frames";
    return Who(device) + " still held " + held + " it never sent";
  }
  switch (result) {
    case TALVEX_ERR_PORT_LOST:
      return talvex::KindOf(device) == talvex::PortKind::kSocketCan
                 ? "the last frame given to " + device + " never came back from the bus"
                 : device + " went away: is it still plugged in?";
    case TALVEX_ERR_UNKNOWN_HANDLE:
      return port_name + " is not open";
    default:
      return "the serial boot library failed the close of " + device + " (result " +
             std::to_string(result) + ")";
  }
}

}  // namespace vireo
