#include "tests/kernel/guest_raw_socket.h"

#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kernel_test {

RawSocket::RawSocket(const std::string& interface, bool own_frames) {
  fd_ = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  const int on = own_frames ? 1 : 0;
  setsockopt(fd_, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on);
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
  bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) close(fd_);
}

bool RawSocket::Send(const can_frame& frame) {
  return write(fd_, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
}

std::optional<RawSocket::Received> RawSocket::Receive(std::chrono::milliseconds bound) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
  Received received;
  iovec io{&received.frame, sizeof received.frame};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  if (recvmsg(fd_, &message, 0) != sizeof received.frame) return std::nullopt;
  received.confirmed = (message.msg_flags & MSG_CONFIRM) != 0;
  return received;
}

}  // namespace kernel_test
