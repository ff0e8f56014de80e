// gpsim_target.h: nexosim --target-firmware: a PIC18F458 running a firmware image in gpsim, its
// CAN module the project's model (the firmware bench's can_bench module), on nexosim's bus.
//
// The bench's module library is a test tool of the build tree, never installed; gpsim is found
// where the build found it. Start() runs gpsim, links its bus to the simulation's
// (bus_peer.h) and returns once the PIC runs; gpsim holds its simulated time to the wall
// clock, which is the time of nexosim's bus. Finish() unlinks the buses, so that gpsim exits
// and writes the target's flash (from 0x200 to the end) to the file asked for.
// ResetAndWatch() between the two shows what the target runs after a reset.
#ifndef NEXOSIM_TARGET_GPSIM_TARGET_H_
#define NEXOSIM_TARGET_GPSIM_TARGET_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nexosim/bus/can_simulation.h"

namespace nexosim::target {

class GpsimTarget {
 public:
  // Why the target cannot run here: gpsim or the bench's module is missing; or nullopt.
  static std::optional<std::string> Missing();

  // nullptr with `error` set when gpsim does not start or the PIC does not run in time.
  static std::unique_ptr<GpsimTarget> Start(const std::string& image, const std::string& flash_file,
                                            bus::CanSimulation& simulation, std::string* error);
  ~GpsimTarget();
  GpsimTarget(const GpsimTarget&) = delete;
  GpsimTarget& operator=(const GpsimTarget&) = delete;

  // Resets the PIC, as a user would once a download is over, and calls `serve` (which serves
  // nexosim's side of the link, waiting about a millisecond) until the target has sent a frame
  // since (an application that announces itself) or has run kRunAfterReset of its own time.
  void ResetAndWatch(const std::function<void()>& serve);
  static constexpr can::Nanos kRunAfterReset = std::chrono::milliseconds(1500);

  // Ends gpsim; empty when it ended well and wrote the flash file (if one was asked for).
  std::string Finish();

 private:
  GpsimTarget(pid_t pid, std::string folder, std::string flash_file, bus::CanSimulation& simulation)
      : pid_(pid),
        folder_(std::move(folder)),
        flash_file_(std::move(flash_file)),
        simulation_(simulation) {}
  std::string Output() const;

  pid_t pid_;
  std::string folder_;
  std::string flash_file_;
  bus::CanSimulation& simulation_;
};

}  // namespace nexosim::target

#endif  // NEXOSIM_TARGET_GPSIM_TARGET_H_
