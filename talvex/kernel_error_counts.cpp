#include <linux/can/error.h>

#include <algorithm>

#include "can/fault_confinement.h"
#include "talvex/bus_error_state.h"

namespace talvex {

ErrorCounts FromErrorFrame(uint32_t error_class, const uint8_t (&data)[8], ErrorCounts before) {
  ErrorCounts counts = before;
  if (error_class & CAN_ERR_RESTARTED) counts = {};
  if (error_class & CAN_ERR_CRTL) {
    const uint8_t state = data[1];
    if (state & CAN_ERR_CRTL_ACTIVE)
      counts = {std::min(counts.tx, can::kWarningCount - 1),
                std::min(counts.rx, can::kWarningCount - 1)};
    if (state & CAN_ERR_CRTL_TX_WARNING) counts.tx = std::max(counts.tx, can::kWarningCount);
    if (state & CAN_ERR_CRTL_RX_WARNING) counts.rx = std::max(counts.rx, can::kWarningCount);
    if (state & CAN_ERR_CRTL_TX_PASSIVE) counts.tx = std::max(counts.tx, can::kPassiveCount);
    if (state & CAN_ERR_CRTL_RX_PASSIVE) counts.rx = std::max(counts.rx, can::kPassiveCount);
  }
  if (error_class & CAN_ERR_CNT) counts = {data[6], data[7]};
  if (error_class & CAN_ERR_BUSOFF) counts.tx = can::kBusOffCount;
  return counts;
}

}  // namespace talvex
