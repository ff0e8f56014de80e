// nexosim: the interface device, or a serial-line CAN adapter, simulated at the far end of a
// serial line.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "nexo/can/can_simulation.h"
#include "nexo/can/clock.h"
#include "nexo/device_link.h"
#include "nexo/exec_log.h"
#include "nexo/faulty_line.h"
#include "nexo/link_loop.h"
#include "nexo/options.h"
#include "nexo/port_link.h"
#include "nexo/sim_port.h"
#include "nexo/slcan/slcan_adapter.h"
#include "nexo/slcan/slcan_link.h"

namespace {

// Keeps the fault chances of the two directions apart while both follow from one seed.
constexpr uint64_t kToHostSeedOffset = 0x5DEECE66Dull;

int Fail(const std::string& message) {
  std::fprintf(stderr, "nexosim: %s\n", message.c_str());
  return 1;
}

// The frames the adapter has confirmed still go on the bus after the host has gone, as the
// interface device finishes the transmissions requested of it.
void FlushAdapter(nexo::slcan::SlcanAdapter& adapter) {
  while (const std::optional<std::chrono::nanoseconds> within = adapter.Flush()) {
    std::this_thread::sleep_for(*within);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int stop_signal_fd = nexo::BlockStopSignals();
  if (stop_signal_fd < 0) return Fail("cannot watch for SIGINT and SIGTERM");

  std::vector<std::string_view> args(argv + 1, argv + argc);
  nexo::ParsedOptions parsed = nexo::ParseOptions(args);
  if (parsed.help) {
    std::fputs(nexo::Usage().data(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::puts("nexosim " NEXOSIM_VERSION);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "nexosim: %s\n%s", parsed.error.c_str(), nexo::Usage().data());
    return 2;
  }
  const nexo::SimOptions& options = *parsed.options;

  // The data memory the link serves is the CAN module's, with the bus and its boot target.
  std::string error;
  nexo::can::SystemClock clock;
  std::unique_ptr<nexo::can::CanSimulation> can =
      nexo::can::CanSimulation::Create(options.can, clock, &error);
  if (!can) return Fail(error);

  std::unique_ptr<nexo::SimPort> port =
      options.port.empty() ? nexo::SimPort::CreatePseudoTerminal(&error)
                           : nexo::SimPort::OpenDevice(options.port, options.port_bit_rate, &error);
  if (!port) return Fail(error);

  std::unique_ptr<nexo::ExecLog> exec_log;
  if (!options.exec_log.empty()) {
    exec_log = nexo::ExecLog::Create(options.exec_log);
    if (!exec_log) return Fail(options.exec_log + ": cannot be created");
  }
  std::unique_ptr<nexo::PortLink> link;
  if (!options.link.empty()) {
    link = nexo::PortLink::Create(port->path(), options.link, &error);
    if (!link) return Fail(error);
  }

  std::printf("%s\n", port->path().c_str());
  std::fflush(stdout);

  nexo::FaultyLine to_device(options.to_device, options.seed);
  nexo::FaultyLine to_host(options.to_host, options.seed + kToHostSeedOffset);
  const nexo::LoopSettings settings{options.exit_on_close, options.pace, options.slcan};
  nexo::LoopEnd end;
  if (options.slcan) {
    nexo::slcan::SlcanAdapter adapter(can->memory(), clock, options.slcan_confirm);
    nexo::slcan::SlcanLink link_end(adapter, {options.device.stop_after, options.device.close_after,
                                              options.slcan_garbage_every});
    end = nexo::RunLinkLoop(*port, link_end, to_device, to_host, settings, stop_signal_fd);
    FlushAdapter(adapter);
  } else {
    nexo::DeviceLink device(can->memory(), options.device, exec_log.get());
    end = nexo::RunLinkLoop(*port, device, to_device, to_host, settings, stop_signal_fd);
  }

  // The image and the verdict also when the port failed: what arrived is not lost.
  const nexo::can::CanOutcome outcome = can->Finish();
  std::printf("%s\n", outcome.summary.c_str());
  std::fflush(stdout);
  if (!outcome.error.empty()) Fail(outcome.error);
  if (end == nexo::LoopEnd::kPortFailed) return Fail("the port failed");
  return outcome.exit_status;
}
