#include "socketcan/kernel_frame.h"

#include <algorithm>
#include <cstring>

namespace socketcan {

can_frame ToKernelFrame(const can::CanFrame& frame) {
  can_frame out{};
  out.can_id = frame.extended ? (frame.id & CAN_EFF_MASK) | CAN_EFF_FLAG : frame.id & CAN_SFF_MASK;
  if (frame.remote) out.can_id |= CAN_RTR_FLAG;
  out.len = std::min(frame.length, can::kMaxDataLength);
  if (!frame.remote) std::memcpy(out.data, frame.data.data(), out.len);
  return out;
}

SocketEvent FromKernelFrame(const can_frame& frame, SocketEvent::Kind frame_kind) {
  SocketEvent event;
  const uint8_t length = std::min<uint8_t>(frame.len, can::kMaxDataLength);
  if (frame.can_id & CAN_ERR_FLAG) {
    event.kind = SocketEvent::Kind::kError;
    event.error_class = frame.can_id & CAN_ERR_MASK;
    std::memcpy(event.error_data, frame.data, sizeof event.error_data);
    return event;
  }
  event.kind = frame_kind;
  event.frame.extended = (frame.can_id & CAN_EFF_FLAG) != 0;
  event.frame.remote = (frame.can_id & CAN_RTR_FLAG) != 0;
  event.frame.id = frame.can_id & (event.frame.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  event.frame.length = length;
  if (!event.frame.remote) std::memcpy(event.frame.data.data(), frame.data, length);
  return event;
}

}  // namespace socketcan
