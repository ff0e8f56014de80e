// fault_confinement.h: the module's error counters and the error state they give, by the CAN
// rules of fault confinement.
//
// A transmit error adds 8 to the transmit count, except an acknowledgement error while error
// passive (the acknowledgement exception: a node alone on its bus, that nobody acknowledges,
// stays error passive and never goes bus off). A frame sent or received whole takes 1 off its
// count. A count of 96 or more warns, 128 or more is error passive, a transmit count above 255
// is bus off. A real bus side may instead report the counts its controller has.
#ifndef CAN_FAULT_CONFINEMENT_H_
#define CAN_FAULT_CONFINEMENT_H_

#include <cstdint>

namespace can {

inline constexpr int kWarningCount = 96;
inline constexpr int kPassiveCount = 128;
inline constexpr int kBusOffCount = 256;

class FaultConfinement {
 public:
  void TransmitError(bool acknowledgement_error);
  void TransmitSuccess();
  void ReceiveError();
  void ReceiveSuccess();
  // Configuration mode, listen-only mode and the recovery from bus off start afresh.
  void Clear() { tx_ = rx_ = 0; }
  // The counts a real controller reports; a transmit count of kBusOffCount or more is bus off.
  void Set(int tx, int rx);

  bool error_passive() const { return tx_ >= kPassiveCount || rx_ >= kPassiveCount; }
  bool bus_off() const { return tx_ >= kBusOffCount; }
  // TXERRCNT and RXERRCNT: a count above 255 reads 255.
  uint8_t tx_count() const { return static_cast<uint8_t>(tx_ > 255 ? 255 : tx_); }
  uint8_t rx_count() const { return static_cast<uint8_t>(rx_ > 255 ? 255 : rx_); }
  // COMSTAT's error bits: TXBO, TXBP, RXBP, TXWARN, RXWARN, EWARN.
  uint8_t StatusBits() const;

 private:
  int tx_ = 0;
  int rx_ = 0;
};

}  // namespace can

#endif  // CAN_FAULT_CONFINEMENT_H_
