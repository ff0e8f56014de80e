#include "can/fault_confinement.h"

#include <algorithm>

#include "can/can_registers.h"

namespace can {

void FaultConfinement::TransmitError(bool acknowledgement_error) {
  if (bus_off() || (acknowledgement_error && error_passive())) return;
  tx_ += 8;
}

void FaultConfinement::TransmitSuccess() {
  if (tx_ > 0 && !bus_off()) --tx_;
}

void FaultConfinement::ReceiveError() {
  if (rx_ < 255) ++rx_;
}

void FaultConfinement::ReceiveSuccess() {
  // A passive receiver that receives a frame whole goes back to a count between 119 and 127.
  if (rx_ >= kPassiveCount) {
    rx_ = 119;
  } else if (rx_ > 0) {
    --rx_;
  }
}

void FaultConfinement::Set(int tx, int rx) {
  tx_ = std::clamp(tx, 0, kBusOffCount);
  rx_ = std::clamp(rx, 0, 255);
}

uint8_t FaultConfinement::StatusBits() const {
  uint8_t bits = 0;
  if (bus_off()) bits |= kTxBusOff;
  if (tx_ >= kPassiveCount) bits |= kTxPassive;
  if (rx_ >= kPassiveCount) bits |= kRxPassive;
  if (tx_ >= kWarningCount) bits |= kTxWarning;
  if (rx_ >= kWarningCount) bits |= kRxWarning;
  if (tx_ >= kWarningCount || rx_ >= kWarningCount) bits |= kErrorWarning;
  return bits;
}

}  // namespace can
