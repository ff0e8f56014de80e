// module_state.h: what the interface's CAN module shows when a frame does not leave its
// transmit buffer, in words for the user: from its status register COMSTAT, as GetStat reads
// it, on every kind of port (the interface device's module, or the one libtalvex.so hosts with
// the adapter's status flags or the SocketCAN interface's state in it).
#ifndef TESSEL_CORE_DOWNLOAD_MODULE_STATE_H_
#define TESSEL_CORE_DOWNLOAD_MODULE_STATE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tessel {

// COMSTAT's bits (the PIC18F458's layout).
inline constexpr uint8_t kComStatTxBusOff = 0x20;   // TXBO: transmit error count over 255
inline constexpr uint8_t kComStatTxPassive = 0x10;  // TXBP: transmit error count 128 or more
inline constexpr uint8_t kComStatRxPassive = 0x08;  // RXBP: receive error count 128 or more
inline constexpr uint8_t kComStatTxWarning = 0x04;  // TXWARN: transmit error count 96 or more
inline constexpr uint8_t kComStatRxWarning = 0x02;  // RXWARN: receive error count 96 or more

// Why the frame did not leave, as COMSTAT `status` tells it ("no node acknowledged: the
// interface's CAN module is error passive (transmit error count 128 or more)"); where it shows
// no error, the silence of `device` (what the port stands for: a device path, slcan:PATH or
// socketcan:IFACE). `status` nullopt: it could not be read, for `why`.
std::string StalledTransmitReason(std::optional<uint8_t> status, const std::string& device,
                                  const std::string& why = {});

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_MODULE_STATE_H_
