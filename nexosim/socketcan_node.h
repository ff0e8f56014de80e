// socketcan_node.h: nexosim --socketcan IFACE: the boot target as a node on a real SocketCAN
// interface, with no interface device and no serial line.
//
// Every frame seen on the interface goes to the CAN side (its log and boot target) as it is
// read: the frames of other nodes, and each injected frame once the kernel gives it back as
// sent. Injected frames go at their offsets after the first frame another node sends (the
// download program's first frame stands for the module going on the bus); a full queue
// (ENOBUFS) tries the frame again kRequeueDelay later. The boot target's answers (its verdict)
// go on the interface as soon as they are made, before injected frames still due. Error frames
// are passed over. It runs
// until SIGINT or SIGTERM, then takes in what the socket still holds, or until the interface is
// lost.
#ifndef NEXOSIM_SOCKETCAN_NODE_H_
#define NEXOSIM_SOCKETCAN_NODE_H_

#include <chrono>
#include <string>
#include <vector>

#include "can/clock.h"
#include "nexosim/bus/can_simulation.h"
#include "nexosim/bus/simulated_bus.h"
#include "socketcan/raw_can_socket.h"

namespace nexosim {

inline constexpr std::chrono::milliseconds kRequeueDelay{1};

enum class NodeEnd { kStopped, kLost };

// `stop_signal_fd` from BlockStopSignals (link_loop.h). On kLost, *error says why.
NodeEnd RunSocketCanNode(socketcan::RawCanSocket& socket, bus::CanSimulation& can,
                         const std::vector<bus::InjectedFrame>& injected, can::Clock& clock,
                         int stop_signal_fd, std::string* error);

}  // namespace nexosim

#endif  // NEXOSIM_SOCKETCAN_NODE_H_
