// nexosim: the interface device, or a serial-line CAN adapter, simulated at the far end of a
// serial line. The nexosim folder is the test bench of the whole system, and no library of the
// system links it: the device end of the wire protocol and the line's faults here, the simulated
// bus with its boot target in bus/, the adapter in adapter/.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "can/clock.h"
#include "nexosim/adapter/slcan_adapter.h"
#include "nexosim/adapter/slcan_link.h"
#include "nexosim/bus/can_simulation.h"
#include "nexosim/bus/candump_reader.h"
#include "nexosim/device_link.h"
#include "nexosim/exec_log.h"
#include "nexosim/faulty_line.h"
#include "nexosim/firmware_reach.h"
#include "nexosim/line_clock.h"
#include "nexosim/link_loop.h"
#include "nexosim/options.h"
#include "nexosim/port_link.h"
#include "nexosim/sim_port.h"
#include "nexosim/socketcan_node.h"
#include "nexosim/target/gpsim_target.h"
#include "socketcan/raw_can_socket.h"

namespace {

// Keeps the fault chances of the two directions apart while both follow from one seed.
constexpr uint64_t kToHostSeedOffset = 0x5DEECE66Dull;

int Fail(const std::string& message) {
  std::fprintf(stderr, "nexosim: %s\n", message.c_str());
  return 1;
}

// The frames the adapter has confirmed still go on the bus after the host has gone, as the
// interface device finishes the transmissions requested of it.
void FlushAdapter(nexosim::adapter::SlcanAdapter& adapter) {
  while (const std::optional<std::chrono::nanoseconds> within = adapter.Flush()) {
    std::this_thread::sleep_for(*within);
  }
}

// --target-firmware: the PIC in gpsim on the bus; false with `error` set when it cannot run.
bool StartTarget(const nexosim::SimOptions& options, nexosim::bus::CanSimulation& can,
                 std::unique_ptr<nexosim::target::GpsimTarget>* target, std::string* error) {
  if (options.target_firmware.empty()) return true;
  if (const std::optional<std::string> missing = nexosim::target::GpsimTarget::Missing()) {
    *error = *missing;
    return false;
  }
  *target = nexosim::target::GpsimTarget::Start(options.target_firmware, options.target_flash, can,
                                                error);
  return *target != nullptr;
}

// Plays the bus to its end and writes the outputs: the image, the summary line, the target's
// flash; nexosim's exit status for them.
int Conclude(nexosim::bus::CanSimulation& can, nexosim::target::GpsimTarget* target) {
  const nexosim::bus::CanOutcome outcome = can.Finish();
  const std::string target_error = target ? target->Finish() : std::string();
  std::printf("%s\n", outcome.summary.c_str());
  std::fflush(stdout);
  if (!outcome.error.empty()) Fail(outcome.error);
  if (!target_error.empty()) return Fail(target_error);
  return outcome.exit_status;
}

// --socketcan: the boot target on a real interface until stopped; the outputs as in the other
// modes.
int RunOnInterface(const nexosim::SimOptions& options, nexosim::bus::CanSimulation& can,
                   can::Clock& clock, int stop_signal_fd) {
  std::string error;
  std::vector<nexosim::bus::InjectedFrame> injected;
  if (!options.can.inject_path.empty() &&
      !nexosim::bus::ReadCandumpFile(options.can.inject_path, &injected, &error)) {
    return Fail(error);
  }
  std::unique_ptr<nexosim::target::GpsimTarget> target;
  if (!StartTarget(options, can, &target, &error)) return Fail(error);
  int open_error = 0;
  std::unique_ptr<socketcan::RawCanSocket> socket =
      socketcan::RawCanSocket::Open(options.socketcan, &open_error);
  if (!socket) return Fail(options.socketcan + ": " + std::strerror(open_error));
  std::printf("%s\n", options.socketcan.c_str());
  std::fflush(stdout);
  nexosim::SocketCanNode node(*socket, can, injected, clock);
  const nexosim::NodeEnd end = node.Run(stop_signal_fd);
  if (target && end == nexosim::NodeEnd::kStopped) {
    target->ResetAndWatch([&node] { node.Turn(std::chrono::milliseconds(1)); });
    node.Settle(std::chrono::seconds(1));  // the target's last frames on the interface
  }
  const int status = Conclude(can, target.get());
  if (end == nexosim::NodeEnd::kLost) return Fail(options.socketcan + ": " + node.error());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int stop_signal_fd = nexosim::BlockStopSignals();
  if (stop_signal_fd < 0) return Fail("cannot watch for SIGINT and SIGTERM");

  std::vector<std::string_view> args(argv + 1, argv + argc);
  nexosim::ParsedOptions parsed = nexosim::ParseOptions(args);
  if (parsed.help) {
    std::fputs(nexosim::Usage().data(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::puts("nexosim " NEXOSIM_VERSION);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "nexosim: %s\n%s", parsed.error.c_str(), nexosim::Usage().data());
    return 2;
  }
  const nexosim::SimOptions& options = *parsed.options;

  // The data memory the link serves is the CAN module's, with the bus and its boot target.
  std::string error;
  nexosim::LineClock clock;
  std::unique_ptr<nexosim::bus::CanSimulation> can =
      nexosim::bus::CanSimulation::Create(options.can, clock, &error);
  if (!can) return Fail(error);
  if (!options.socketcan.empty()) return RunOnInterface(options, *can, clock, stop_signal_fd);
  std::unique_ptr<nexosim::target::GpsimTarget> target;
  if (!StartTarget(options, *can, &target, &error)) return Fail(error);

  std::unique_ptr<nexosim::SimPort> port =
      options.port.empty()
          ? nexosim::SimPort::CreatePseudoTerminal(&error)
          : nexosim::SimPort::OpenDevice(options.port, options.port_bit_rate, &error);
  if (!port) return Fail(error);

  std::unique_ptr<nexosim::ExecLog> exec_log;
  if (!options.exec_log.empty()) {
    exec_log = nexosim::ExecLog::Create(options.exec_log);
    if (!exec_log) return Fail(options.exec_log + ": cannot be created");
  }
  std::unique_ptr<nexosim::PortLink> link;
  if (!options.link.empty()) {
    link = nexosim::PortLink::Create(port->path(), options.link, &error);
    if (!link) return Fail(error);
  }

  std::printf("%s\n", port->path().c_str());
  std::fflush(stdout);

  nexosim::FaultyLine to_device(options.to_device, options.seed, nexosim::FrameKind::kRequests);
  nexosim::FaultyLine to_host(options.to_host, options.seed + kToHostSeedOffset,
                              nexosim::FrameKind::kAnswers);
  nexosim::LoopSettings settings;
  settings.exit_on_close = options.exit_on_close;
  settings.pace = options.pace;
  settings.timed_device = options.slcan;
  if (target) {
    // The target's simulation waits for this bus's horizon: it is told in real time.
    settings.pulse = [&can] { can->ServePeer(); };
    settings.pulse_within = nexosim::bus::CanSimulation::kPeerServeWithin;
  }
  nexosim::LoopEnd end;
  if (options.slcan) {
    nexosim::adapter::SlcanAdapter adapter(can->memory(), clock, options.slcan_confirm,
                                           options.slcan_queue);
    nexosim::adapter::SlcanLink link_end(
        adapter, {options.device.stop_after, options.device.close_after,
                  options.slcan_garbage_every, options.slcan_first_of_burst});
    end =
        nexosim::RunLinkLoop(*port, link_end, to_device, to_host, clock, settings, stop_signal_fd);
    FlushAdapter(adapter);
  } else {
    nexosim::FirmwareReach firmware_reach(can->memory());
    can::DeviceMemory& memory =
        options.firmware_map ? static_cast<can::DeviceMemory&>(firmware_reach) : can->memory();
    nexosim::bus::CanSimulation& simulation = *can;
    const nexosim::DeviceHooks hooks{
        [&simulation] { simulation.StartSession(); },
        [&simulation] { simulation.ResetModule(can::ResetKind::kOther); }};
    nexosim::DeviceLink device(memory, options.device, exec_log.get(), hooks);
    end = nexosim::RunLinkLoop(*port, device, to_device, to_host, clock, settings, stop_signal_fd);
  }

  if (target) {
    target->ResetAndWatch([&can] {
      can->peer()->WaitReadable(1);
      can->ServePeer();
    });
  }

  // The image and the verdict also when the port failed: what arrived is not lost.
  const int status = Conclude(*can, target.get());
  if (end == nexosim::LoopEnd::kPortFailed) return Fail("the port failed");
  return status;
}
