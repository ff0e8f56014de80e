#include "socketcan/raw_can_socket.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "socketcan/kernel_frame.h"

namespace socketcan {
namespace {

// Closes the descriptor unless released; errno survives the close.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// To the nanosecond: a frame's time on the bus is well below a millisecond.
timespec Span(can::Nanos wait) {
  return {static_cast<time_t>(wait.count() / 1'000'000'000),
          static_cast<long>(wait.count() % 1'000'000'000)};
}

}  // namespace

std::unique_ptr<RawCanSocket> RawCanSocket::Open(const std::string& interface, int* error) {
  ifreq request{};
  if (interface.empty() || interface.size() >= sizeof request.ifr_name) {
    *error = ENODEV;
    return nullptr;
  }
  const int fd = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  FdGuard guard(fd);
  std::memcpy(request.ifr_name, interface.data(), interface.size());
  if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
    *error = errno;
    return nullptr;
  }
  const int index = request.ifr_ifindex;  // the flags share its place in the request
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    *error = errno;
    return nullptr;
  }
  if (!(request.ifr_flags & IFF_UP)) {
    *error = ENETDOWN;
    return nullptr;
  }
  const int on = 1;
  const can_err_mask_t all_errors = CAN_ERR_MASK;
  int buffer = kReceiveBufferBytes;
  if (setsockopt(fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &all_errors, sizeof all_errors) != 0 ||
      (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0 &&
       setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0)) {
    *error = errno;
    return nullptr;
  }
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = index;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = errno;
    return nullptr;
  }
  const int interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (interrupt_fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::unique_ptr<RawCanSocket>(new RawCanSocket(guard.release(), interrupt_fd));
}

RawCanSocket::~RawCanSocket() {
  close(fd_);
  close(interrupt_fd_);
}

void RawCanSocket::Interrupt() {
  interrupted_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(interrupt_fd_, &one, sizeof one);
}

SendStatus RawCanSocket::Send(const can::CanFrame& frame) {
  if (interrupted_) {
    error_ = ECANCELED;
    return SendStatus::kFailed;
  }
  const can_frame out = ToKernelFrame(frame);
  for (;;) {
    if (write(fd_, &out, sizeof out) == static_cast<ssize_t>(sizeof out)) return SendStatus::kSent;
    if (errno == EINTR) continue;
    // A full socket send buffer is a full queue too: the frame was not taken either way.
    if (errno == ENOBUFS || errno == EAGAIN) return SendStatus::kQueueFull;
    error_ = errno;
    return SendStatus::kFailed;
  }
}

void RawCanSocket::Pause(can::Nanos wait) {
  if (interrupted_ || wait <= can::Nanos(0)) return;
  emptied_ = false;  // frames gather meanwhile: the next look looks
  pollfd interrupt = {interrupt_fd_, POLLIN, 0};
  const timespec span = Span(wait);
  ppoll(&interrupt, 1, &span, nullptr);
}

ReceiveStatus RawCanSocket::Receive(SocketEvent* event, can::Nanos wait) {
  for (bool waited = false;;) {
    if (interrupted_) {
      error_ = ECANCELED;
      return ReceiveStatus::kFailed;
    }
    if (next_ < received_) {
      *event = batch_[next_++];
      return ReceiveStatus::kEvent;
    }
    // A batch short of full emptied the socket a moment ago: a look that may not wait passes.
    if (std::exchange(emptied_, false) && wait <= can::Nanos(0)) return ReceiveStatus::kNone;
    std::array<can_frame, kBatch> frames;
    std::array<iovec, kBatch> io;
    std::array<mmsghdr, kBatch> messages{};
    for (size_t i = 0; i < kBatch; ++i) {
      io[i] = {&frames[i], sizeof frames[i]};
      messages[i].msg_hdr.msg_iov = &io[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(fd_, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (got > 0) {
      received_ = next_ = 0;
      for (int i = 0; i < got; ++i) {
        if (messages[i].msg_len != sizeof(can_frame)) continue;  // not a classic frame
        batch_[received_++] = FromKernelFrame(
            frames[i], (messages[i].msg_hdr.msg_flags & MSG_CONFIRM) ? SocketEvent::Kind::kEcho
                                                                     : SocketEvent::Kind::kFrame);
      }
      emptied_ = got < static_cast<int>(kBatch);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // The interface went down (ENETDOWN) or away (ENODEV), as the socket reports it once.
      error_ = errno;
      return ReceiveStatus::kFailed;
    }
    if (waited || wait <= can::Nanos(0)) return ReceiveStatus::kNone;
    pollfd waits[2] = {{fd_, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    const timespec span = Span(wait);
    if (ppoll(waits, 2, &span, nullptr) <= 0) return ReceiveStatus::kNone;
    waited = true;
  }
}

}  // namespace socketcan
