// kernel_frame.h: a CAN frame as the kernel's struct can_frame holds it, both ways.
#ifndef SOCKETCAN_KERNEL_FRAME_H_
#define SOCKETCAN_KERNEL_FRAME_H_

#include <linux/can.h>

#include "can/can_frame.h"
#include "socketcan/can_socket.h"

namespace socketcan {

// Identifier bits beyond the frame's kind are dropped; data bytes beyond the length are 0, and a
// remote frame carries none but keeps its length code.
can_frame ToKernelFrame(const can::CanFrame& frame);

// A received struct: a data or remote frame, or an error frame (CAN_ERR_FLAG), as an event of
// the given kind for frames. Length codes above 8 are taken as 8.
SocketEvent FromKernelFrame(const can_frame& frame, SocketEvent::Kind frame_kind);

}  // namespace socketcan

#endif  // SOCKETCAN_KERNEL_FRAME_H_
