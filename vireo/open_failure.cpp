#include "vireo/open_failure.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "talvex/port_name.h"
#include "talvex/talvex.h"
#include "vireo/link_failure.h"

namespace vireo {
namespace {

std::string SystemReason(int system_error) {
  switch (system_error) {
    case 0:
      return "it cannot be opened or set up as a serial port";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device";
    case EACCES:
    case EPERM:
      return "permission denied; join the dialout group (sudo adduser $USER dialout, then log "
             "in again)";
    case EBUSY:
    case EWOULDBLOCK:
      return "busy, held by another program";
    case ENOTTY:
      return "not a serial port";
    default:
      return std::strerror(system_error);
  }
}

}  // namespace

std::string OpenFailureReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms,
                              int32_t result, int system_error) {
  const std::optional<std::string> device = talvex::ResolvePortName(port_name.c_str());
  if (!device) {
    return port_name + " names no device: set TALVEX_" + port_name + " to one, for example " +
           "TALVEX_" + port_name + "=/dev/ttyUSB0";
  }
  const std::string is = port_name + " is " + *device + ": ";
  switch (result) {
    case TALVEX_ERR_PORT_BUSY:
      return is + SystemReason(EBUSY);
    case TALVEX_ERR_BAD_ARGUMENT:
      return is + "it does not take " + std::to_string(bit_rate) + " bps";
    case TALVEX_ERR_OPEN_FAILED:
      return is + SystemReason(system_error);
    case TALVEX_ERR_TIMEOUT:  // an adapter that does not answer when the port opens
      return NoAnswerReason(port_name, bit_rate, time_out_ms);
    default:
      return is + "the library answered " + std::to_string(result);
  }
}

}  // namespace vireo
