// link_loop.h: the simulator's one loop: moves bytes between the port, the two directions of
// the line and the device link, until it is told to stop.
//
// It waits in ppoll() for the port, for the stop signals, for the next byte due on the line and
// for the stall gap of a request whose bytes stopped coming and for the time the device asked
// to be woken at and for the pulse, and never sleeps otherwise. With
// pacing, each byte takes its line time at the bit rate the host set on the port (read from the
// port's terminal settings as bytes enter the line).
#ifndef NEXOSIM_LINK_LOOP_H_
#define NEXOSIM_LINK_LOOP_H_

#include <chrono>
#include <functional>

#include "nexosim/faulty_line.h"
#include "nexosim/line_clock.h"
#include "nexosim/line_device.h"
#include "nexosim/sim_port.h"

namespace nexosim {

enum class LoopEnd {
  kStopSignal,    // SIGINT or SIGTERM
  kHostClosed,    // the host closed the port (pseudo-terminal with exit_on_close) or it hung up
  kDeviceClosed,  // the device closed the port (DeviceFaults::close_after)
  kPortFailed,    // an error of the port or of poll()
};

struct LoopSettings {
  bool exit_on_close = false;
  bool pace = false;
  bool timed_device = false;  // the device asks to be woken at times of its own (WakeWithin)
  // Called at every turn of the loop, which then turns at least every `pulse_within`: for what
  // must be served in real time whatever the host does (a simulated target's bus link).
  std::function<void()> pulse;
  std::chrono::nanoseconds pulse_within{0};
};

// Blocks SIGINT and SIGTERM and returns a descriptor that becomes readable when one comes, or
// -1. Call it first thing, before anything needs cleaning up on the way out.
int BlockStopSignals();

// `clock` is the device's: the loop holds it at each byte's due time while the device takes it.
LoopEnd RunLinkLoop(SimPort& port, LineDevice& device, FaultyLine& to_device, FaultyLine& to_host,
                    LineClock& clock, const LoopSettings& settings, int stop_signal_fd);

}  // namespace nexosim

#endif  // NEXOSIM_LINK_LOOP_H_
