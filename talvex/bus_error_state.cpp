#include "talvex/bus_error_state.h"

#include <algorithm>

#include "can/fault_confinement.h"
#include "slcan/slcan_codec.h"

namespace talvex {
namespace {

// The least count of a state, below the next one.
int AtLeast(int count, int least) { return std::max(count, least); }

}  // namespace

ErrorCounts FromAdapterFlags(uint8_t flags, ErrorCounts before) {
  if (flags & slcan::kStatusBusError) return {can::kBusOffCount, before.rx};
  if (flags & slcan::kStatusErrorPassive) {
    return {AtLeast(before.tx, can::kPassiveCount), before.rx};
  }
  if (flags & slcan::kStatusErrorWarning) {
    return {std::clamp(before.tx, can::kWarningCount, can::kPassiveCount - 1), before.rx};
  }
  // Neither warning nor passive: error active again.
  return {std::min(before.tx, can::kWarningCount - 1), std::min(before.rx, can::kWarningCount - 1)};
}

}  // namespace talvex
