#include "nexosim/socketcan_node.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nexosim {

using can::Nanos;
using socketcan::ReceiveStatus;
using socketcan::SendStatus;
using socketcan::SocketEvent;

SocketCanNode::SocketCanNode(socketcan::RawCanSocket& socket, bus::CanSimulation& can,
                             const std::vector<bus::InjectedFrame>& injected, can::Clock& clock)
    : socket_(socket), can_(can), injected_(injected), clock_(clock) {
  can_.SendAnswersTo([this](const can::CanFrame& frame) { answers_.push_back(frame); });
}

SocketCanNode::~SocketCanNode() { can_.SendAnswersTo(nullptr); }

SocketCanNode::TurnEnd SocketCanNode::Failed(int error) {
  error_ = std::strerror(error);
  return TurnEnd::kLost;
}

// The kernel reports an interface gone down once, ahead of frames it had already delivered to
// this node: those are taken too, as a node on the bus received them.
bool SocketCanNode::TakeWaiting() {
  SocketEvent event;
  bool lost = false;
  for (;;) {
    const ReceiveStatus status = socket_.Receive(&event, Nanos(0));
    if (status == ReceiveStatus::kFailed && !lost) {
      lost = true;
      continue;
    }
    if (status != ReceiveStatus::kEvent) break;
    if (event.kind == SocketEvent::Kind::kError) continue;
    const Nanos now = clock_.Now();
    const bool other = event.kind == SocketEvent::Kind::kFrame;
    if (other && !first_other_) first_other_ = now;
    can_.TakeBusFrame(event.frame, now, other);
  }
  if (lost) Failed(socket_.error());
  return !lost;
}

SocketCanNode::TurnEnd SocketCanNode::TurnWatching(
    int stop_signal_fd, std::optional<std::chrono::milliseconds> within) {
  if (!TakeWaiting()) return TurnEnd::kLost;
  if (can_.peer()) {
    can_.ServePeer();
    within = std::min(
        within.value_or(std::chrono::milliseconds::max()),
        std::chrono::ceil<std::chrono::milliseconds>(bus::CanSimulation::kPeerServeWithin));
  }
  std::optional<Nanos> due;
  while (!answers_.empty() && clock_.Now() >= requeue_at_) {
    const SendStatus sent = socket_.Send(answers_.front());
    if (sent == SendStatus::kFailed) return Failed(socket_.error());
    if (sent == SendStatus::kQueueFull) {
      requeue_at_ = clock_.Now() + kRequeueDelay;
      break;
    }
    answers_.pop_front();
  }
  if (!answers_.empty()) due = requeue_at_;
  while (answers_.empty() && first_other_ && next_ < injected_.size()) {
    const Nanos now = clock_.Now();
    due = std::max(*first_other_ + injected_[next_].offset, requeue_at_);
    if (*due > now) break;
    const SendStatus sent = socket_.Send(injected_[next_].frame);
    if (sent == SendStatus::kFailed) return Failed(socket_.error());
    if (sent == SendStatus::kQueueFull) {
      requeue_at_ = now + kRequeueDelay;
      continue;
    }
    due.reset();
    ++next_;
  }
  int timeout_ms = -1;
  if (due) {
    timeout_ms =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - clock_.Now()).count());
    timeout_ms = std::max(timeout_ms, 0);
  }
  if (within) {
    const int bound = static_cast<int>(within->count());
    timeout_ms = timeout_ms < 0 ? bound : std::min(timeout_ms, bound);
  }
  pollfd fds[] = {{socket_.descriptor(), POLLIN, 0}, {stop_signal_fd, POLLIN, 0}};
  if (poll(fds, stop_signal_fd >= 0 ? 2 : 1, timeout_ms) < 0 && errno != EINTR) {
    return Failed(errno);
  }
  if (stop_signal_fd >= 0 && (fds[1].revents & POLLIN)) {
    return TakeWaiting() ? TurnEnd::kStopSignal : TurnEnd::kLost;
  }
  return TurnEnd::kGoOn;
}

NodeEnd SocketCanNode::Run(int stop_signal_fd) {
  for (;;) {
    switch (TurnWatching(stop_signal_fd, std::nullopt)) {
      case TurnEnd::kGoOn:
        continue;
      case TurnEnd::kStopSignal:
        return NodeEnd::kStopped;
      case TurnEnd::kLost:
        return NodeEnd::kLost;
    }
  }
}

bool SocketCanNode::Turn(std::chrono::milliseconds within) {
  return TurnWatching(-1, within) != TurnEnd::kLost;
}

bool SocketCanNode::Settle(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  auto quiet_from = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    if (!Turn(std::chrono::milliseconds(1))) return false;
    if (!answers_.empty()) {
      quiet_from = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() >= quiet_from + kSettle) {
      return true;
    }
  }
  return true;
}

}  // namespace nexosim
