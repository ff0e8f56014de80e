// bus_error_state.h: the error counts that the hosted module shows (TXERRCNT, RXERRCNT, and
// through them COMSTAT), from what the real bus side reports of its controller.
//
// A SocketCAN interface reports error frames: the counts themselves where the driver gives them
// (CAN_ERR_CNT), otherwise the state reached (warning, passive, bus off, back to active,
// restarted), which sets the least count of that state. An adapter reports its status flags (F):
// warning and passive likewise, its bus error flag as bus off. A count the report does not name
// keeps its value, so that a state once reached is not forgotten by a report of the other count.
#ifndef TALVEX_BUS_ERROR_STATE_H_
#define TALVEX_BUS_ERROR_STATE_H_

#include <cstdint>

namespace talvex {

struct ErrorCounts {
  int tx = 0;
  int rx = 0;
  bool operator==(const ErrorCounts&) const = default;
};

// An error frame of a SocketCAN interface: its CAN_ERR_* class bits and data bytes (Linux).
ErrorCounts FromErrorFrame(uint32_t error_class, const uint8_t (&data)[8], ErrorCounts before);

// The status flags of an adapter (slcan_codec.h's kStatus bits).
ErrorCounts FromAdapterFlags(uint8_t flags, ErrorCounts before);

}  // namespace talvex

#endif  // TALVEX_BUS_ERROR_STATE_H_
