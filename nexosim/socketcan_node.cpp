#include "nexosim/socketcan_node.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

namespace nexosim {

using can::Nanos;
using socketcan::ReceiveStatus;
using socketcan::SendStatus;
using socketcan::SocketEvent;

namespace {

// Takes in every event waiting; false when the interface is lost. The kernel reports an
// interface gone down once, ahead of frames it had already delivered to this node: those are
// taken too, as a node on the bus received them.
bool TakeWaiting(socketcan::RawCanSocket& socket, bus::CanSimulation& can, can::Clock& clock,
                 std::optional<Nanos>* first_other) {
  SocketEvent event;
  bool lost = false;
  for (;;) {
    const ReceiveStatus status = socket.Receive(&event, Nanos(0));
    if (status == ReceiveStatus::kFailed && !lost) {
      lost = true;
      continue;
    }
    if (status != ReceiveStatus::kEvent) break;
    if (event.kind == SocketEvent::Kind::kError) continue;
    const Nanos now = clock.Now();
    if (event.kind == SocketEvent::Kind::kFrame && !*first_other) *first_other = now;
    can.TakeBusFrame(event.frame, now);
  }
  return !lost;
}

}  // namespace

NodeEnd RunSocketCanNode(socketcan::RawCanSocket& socket, bus::CanSimulation& can,
                         const std::vector<bus::InjectedFrame>& injected, can::Clock& clock,
                         int stop_signal_fd, std::string* error) {
  std::optional<Nanos> first_other;
  size_t next = 0;
  Nanos requeue_at{0};
  std::deque<can::CanFrame> answers;
  can.SendAnswersTo([&answers](const can::CanFrame& frame) { answers.push_back(frame); });
  struct Detach {
    bus::CanSimulation& can;
    ~Detach() { can.SendAnswersTo(nullptr); }
  } detach{can};
  auto lost = [&] {
    *error = std::strerror(socket.error());
    return NodeEnd::kLost;
  };
  for (;;) {
    if (!TakeWaiting(socket, can, clock, &first_other)) return lost();
    std::optional<Nanos> due;
    while (!answers.empty() && clock.Now() >= requeue_at) {
      const SendStatus sent = socket.Send(answers.front());
      if (sent == SendStatus::kFailed) return lost();
      if (sent == SendStatus::kQueueFull) {
        requeue_at = clock.Now() + kRequeueDelay;
        break;
      }
      answers.pop_front();
    }
    if (!answers.empty()) due = requeue_at;
    while (answers.empty() && first_other && next < injected.size()) {
      const Nanos now = clock.Now();
      due = std::max(*first_other + injected[next].offset, requeue_at);
      if (*due > now) break;
      const SendStatus sent = socket.Send(injected[next].frame);
      if (sent == SendStatus::kFailed) return lost();
      if (sent == SendStatus::kQueueFull) {
        requeue_at = now + kRequeueDelay;
        continue;
      }
      due.reset();
      ++next;
    }
    int timeout_ms = -1;
    if (due) {
      timeout_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(*due - clock.Now()).count());
      timeout_ms = std::max(timeout_ms, 0);
    }
    pollfd fds[] = {{socket.descriptor(), POLLIN, 0}, {stop_signal_fd, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
      *error = std::strerror(errno);
      return NodeEnd::kLost;
    }
    if (fds[1].revents & POLLIN) {
      return TakeWaiting(socket, can, clock, &first_other) ? NodeEnd::kStopped : lost();
    }
  }
}

}  // namespace nexosim
