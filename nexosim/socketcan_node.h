// socketcan_node.h: nexosim --socketcan IFACE: the boot target as a node on a real SocketCAN
// interface, with no interface device and no serial line.
//
// Every frame seen on the interface goes to the CAN side (its log and boot target) as it is
// read: the frames of other nodes, and each injected frame once the kernel gives it back as
// sent. Injected frames go at their offsets after the first frame another node sends (the
// download program's first frame stands for the module going on the bus); a full queue
// (ENOBUFS) tries the frame again kRequeueDelay later. The boot target's answers (its verdict),
// or the frames of a target joined to the CAN side (--target-firmware), go on the interface as
// soon as they are made, before injected frames still due; with such a target the node serves
// it at least every CanSimulation::kPeerServeWithin. Error frames are passed over.
#ifndef NEXOSIM_SOCKETCAN_NODE_H_
#define NEXOSIM_SOCKETCAN_NODE_H_

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "can/clock.h"
#include "nexosim/bus/can_simulation.h"
#include "nexosim/bus/simulated_bus.h"
#include "socketcan/raw_can_socket.h"

namespace nexosim {

inline constexpr std::chrono::milliseconds kRequeueDelay{1};

enum class NodeEnd { kStopped, kLost };

class SocketCanNode {
 public:
  // All must outlive the node.
  SocketCanNode(socketcan::RawCanSocket& socket, bus::CanSimulation& can,
                const std::vector<bus::InjectedFrame>& injected, can::Clock& clock);
  ~SocketCanNode();
  SocketCanNode(const SocketCanNode&) = delete;
  SocketCanNode& operator=(const SocketCanNode&) = delete;

  // Serves the interface until SIGINT or SIGTERM (`stop_signal_fd` from BlockStopSignals,
  // link_loop.h), then takes in what the socket still holds; or until the interface is lost
  // (kLost: error() says why).
  NodeEnd Run(int stop_signal_fd);
  // One turn: takes in what the socket holds, sends what is due and waits for the socket or the
  // next due time, at most `within`. False when the interface is lost.
  bool Turn(std::chrono::milliseconds within);
  // Turns until what is queued has gone and kSettle has passed since (for its echoes to come
  // back, into the log), at most `bound`. False when the interface is lost.
  bool Settle(std::chrono::milliseconds bound);
  static constexpr std::chrono::milliseconds kSettle{5};
  const std::string& error() const { return error_; }

 private:
  enum class TurnEnd { kGoOn, kStopSignal, kLost };
  TurnEnd TurnWatching(int stop_signal_fd, std::optional<std::chrono::milliseconds> within);
  bool TakeWaiting();
  TurnEnd Failed(int error);  // error() from `error`

  socketcan::RawCanSocket& socket_;
  bus::CanSimulation& can_;
  const std::vector<bus::InjectedFrame>& injected_;
  can::Clock& clock_;
  std::optional<can::Nanos> first_other_;
  size_t next_ = 0;
  can::Nanos requeue_at_{0};
  std::deque<can::CanFrame> answers_;
  std::string error_;
};

}  // namespace nexosim

#endif  // NEXOSIM_SOCKETCAN_NODE_H_
