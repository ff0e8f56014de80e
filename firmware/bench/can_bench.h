// can_bench.h: a gpsim module that puts the project's CAN module model into the PIC's data
// memory, on nexosim's simulated bus with its boot target.
//
// gpsim has no CAN module: its registers at 0xF00-0xF7F are invalid. This module replaces each
// of them with a register that reads and writes the model (can::CanController through
// nexosim::bus::CanSimulation), so that a register means the same under the firmware as in
// nexosim. The model's clock is the simulated time: cycles since the start, at the part's
// instruction rate, after the wall-clock time of the start.
//
// Attribute `options`: nexosim's CAN options in one string ("--log FILE --image FILE --inject
// FILE --expect-complete --boot-control ID ..."), taken before the first register access.
// Attribute `never_configures`: the module takes no request for configuration mode (CANCON keeps
// its REQOP), as one on a bus that never goes idle: a test's stand-in for a module the firmware
// cannot bring back. A reset of the PIC still brings it there.
// Attributes `register_reads` and `register_writes` count the accesses, the count the tests
// use to show that no request ran twice. Attribute `peer_fd`: a socket (bus_peer.h) inherited
// from nexosim --target-firmware; then the model's bus is joined to nexosim's, the simulation
// never runs past the time nexosim has played its bus to (and so never ahead of the wall clock,
// in which nexosim's bus runs), and gpsim exits once nexosim has gone. When gpsim ends, the module
// plays the bus to its end, writes the image and prints "can_bench summary LINE" (the boot target's
// summary line), "can_bench writes N reads M", "can_bench exit N" (nexosim's exit status for these
// options) and "can_bench resets KIND@CYCLE..." (each reset of the PIC: por, mclr, wdt, bor, stack,
// other).
#ifndef FIRMWARE_BENCH_CAN_BENCH_H_
#define FIRMWARE_BENCH_CAN_BENCH_H_

#include <gpsim/modules.h>
#include <gpsim/trigger.h>
#include <gpsim/value.h>

#include <memory>
#include <string>
#include <vector>

#include "can/clock.h"
#include "nexosim/bus/can_simulation.h"

namespace firmware_bench {

class CanBench : public Module {
 public:
  static Module* Construct(const char* name);
  explicit CanBench(const char* name);
  ~CanBench() override;

  // The model, made from the options at the first access.
  can::DeviceMemory& memory();
  void CountRead() { reads_->set(reads_->getVal() + 1); }
  void CountWrite() { writes_->set(writes_->getVal() + 1); }
  bool never_configures() { return never_configures_->getVal(); }
  // A reset of the PIC (gpsim resets each of its registers): the module's too.
  void PicReset(RESET_TYPE type);
  // Ends the simulation and prints its outcome; once.
  void Finish();

 private:
  class SimulatedClock : public can::Clock {
   public:
    can::Nanos Now() override;
    // Reads the wall clock now, so that its time and nexosim's bus's meet.
    void AlignToWall();

   private:
    can::Nanos wall_start_ =
        std::chrono::duration_cast<can::Nanos>(std::chrono::system_clock::now().time_since_epoch());
  };

  class Poll : public TriggerObject {
   public:
    explicit Poll(CanBench& bench) : bench_(bench) {}
    void callback() override { bench_.PollPeer(); }

   private:
    CanBench& bench_;
  };

  void Create();
  // With a peer: takes its frames, keeps behind its horizon, and ends gpsim when it has gone.
  void PollPeer();

  String* options_;
  Boolean* never_configures_;
  Integer* reads_;
  Integer* writes_;
  Integer* peer_fd_;
  Poll poll_{*this};
  bool running_said_ = false;
  SimulatedClock clock_;
  std::unique_ptr<nexosim::bus::CanSimulation> simulation_;
  bool finished_ = false;
  std::vector<std::string> resets_;
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_CAN_BENCH_H_
