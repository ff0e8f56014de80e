// can_simulation.h: the CAN side of nexosim in one object.
//
// Owns the CAN module (the DeviceMemory the link serves), the bus with its boot target, and the
// outputs: the frame log as frames go, and at Finish() the image file, the summary line and the
// exit status. Driven by the clock it is given (which must outlive it) through the module's
// register accesses; it starts no thread and no timer. Not thread-safe.
#ifndef NEXOSIM_BUS_CAN_SIMULATION_H_
#define NEXOSIM_BUS_CAN_SIMULATION_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "can/clock.h"
#include "candump/candump_writer.h"
#include "nexosim/bus/boot_target.h"
#include "nexosim/bus/bus_peer.h"
#include "nexosim/bus/can_module.h"
#include "nexosim/bus/can_options.h"

namespace nexosim::bus {

struct CanOutcome {
  std::string summary;  // the boot target's one summary line, without a line end
  std::string error;    // a file that could not be written; empty when all went well
  // 0, unless an output failed or --expect-complete was given and the download is not
  // complete (BootTarget::Complete()); then 1.
  int exit_status = 0;
};

class CanSimulation final : private BusObserver {
 public:
  // Reads the injected frames and creates the log; nullptr with `error` set when either fails
  // or the options contradict each other.
  static std::unique_ptr<CanSimulation> Create(const CanOptions& options, can::Clock& clock,
                                               std::string* error);

  // With a peer, each access first serves it (ServePeer).
  can::DeviceMemory& memory() { return pumped_; }
  // The module alone, for a caller that takes the peer's frames itself (PumpPeer) as often as
  // it needs: a simulated PIC polls its registers far more often than frames can come.
  can::DeviceMemory& module_memory() { return module_; }
  const CanModule& module() const { return module_; }
  // The interface firmware's part at a session's start and at a reset of the device.
  void StartSession() { module_.StartSession(); }
  void ResetModule(can::ResetKind kind) { module_.Reset(kind); }
  const BootTarget& target() const { return target_; }

  // A frame that has completed on a real bus instead (nexosim --socketcan), at `end`: to the log
  // and the boot target, as a frame of the simulated bus goes; another node's also to the peer.
  void TakeBusFrame(const can::CanFrame& frame, can::Nanos end, bool other_node) {
    OnBusFrame(frame, end);
    if (other_node && peer_) peer_->Send(frame, end);
  }
  // Where the boot target's answers (or the peer's frames) go instead of the simulated bus: the
  // real bus it is on.
  void SendAnswersTo(std::function<void(const can::CanFrame&)> send) {
    send_answer_ = std::move(send);
  }

  // Joins this bus to another process's (bus_peer.h): the controller's frames go to `peer`, and
  // the peer's frames go on this bus as they come. The boot target still watches the bus (its
  // summary and image), but no longer answers: the peer's target does.
  void LinkPeer(std::unique_ptr<BusPeer> peer) { peer_ = std::move(peer); }
  // Puts the frames the peer has sent on the bus, each from the time it ended on the peer's.
  void PumpPeer();
  // Takes the peer's frames, plays the bus to now and tells the peer how far (the horizon), at
  // most once per kHorizonStep. nexosim calls it at least every kPeerServeWithin, host or no
  // host: the target's simulation waits for its horizon.
  void ServePeer();
  static constexpr can::Nanos kHorizonStep = std::chrono::microseconds(100);
  static constexpr can::Nanos kPeerServeWithin = std::chrono::milliseconds(1);
  BusPeer* peer() { return peer_.get(); }

  // Plays the bus up to now, writes the image file, and gives the verdict. Call once, at exit.
  CanOutcome Finish();

 private:
  CanSimulation(const CanOptions& options, can::Clock& clock,
                std::unique_ptr<candump::CandumpLogWriter> log);
  // The module, behind the peer's frames.
  class PumpedMemory final : public can::DeviceMemory {
   public:
    explicit PumpedMemory(CanSimulation& simulation) : simulation_(simulation) {}
    bool Read(uint32_t address, std::span<uint8_t> out) override {
      simulation_.ServePeer();
      return simulation_.module_.Read(address, out);
    }
    bool Write(uint32_t address, std::span<const uint8_t> data) override {
      simulation_.ServePeer();
      return simulation_.module_.Write(address, data);
    }

   private:
    CanSimulation& simulation_;
  };

  void OnBusFrame(const can::CanFrame& frame, can::Nanos end) override;
  void OnControllerFrame(const can::CanFrame& frame, can::Nanos end) override;
  std::string WriteImage() const;

  CanOptions options_;
  std::unique_ptr<candump::CandumpLogWriter> log_;
  BootTarget target_;
  CanModule module_;
  std::function<void(const can::CanFrame&)> send_answer_;
  can::Clock& clock_;
  std::unique_ptr<BusPeer> peer_;
  std::optional<can::Nanos> horizon_told_;
  PumpedMemory pumped_{*this};
};

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_CAN_SIMULATION_H_
