// How many frames per second the CAN side of nexosim handles when nothing paces it: the host's
// register accesses of one data frame (load, request, poll until it has gone), the bus, the
// boot target and, in the second case, the candump log written to a file. The clock is moved
// past each frame's bus time, so the figure is the simulator's own cost per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "can/register_access.h"
#include "can/testing/manual_clock.h"
#include "nexosim/bus/can_simulation.h"

namespace nexosim::bus {
namespace {

void RunDataFrames(benchmark::State& state, bool with_log) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("bench_can_" + std::to_string(getpid()) + ".log");
  nexosim::bus::CanOptions options;
  if (with_log) options.log_path = log;
  can::ManualClock clock;
  std::string error;
  std::unique_ptr<nexosim::bus::CanSimulation> simulation =
      nexosim::bus::CanSimulation::Create(options, clock, &error);
  if (!simulation) {
    state.SkipWithError(error.c_str());
    return;
  }
  can::DeviceMemory& memory = simulation->memory();
  const uint8_t timing[] = {0xC1, 0xBA, 0x07};
  memory.Write(can::kBitTiming1, timing);
  can::WriteRegister(memory, can::kCanControl, can::kModeNormal);
  can::SendFrame(memory, 0, nexosim::bus::BootControlFrame({}, nexosim::bus::kBootStart, 0x200, 0));
  clock.Advance(std::chrono::milliseconds(1));
  can::SendFrame(memory, 0,
                 nexosim::bus::BootControlFrame({}, nexosim::bus::kBootSetAddress, 0x1000, 0));

  can::CanFrame data{5, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (auto _ : state) {
    while (can::TxPending(memory, 0)) clock.Advance(std::chrono::microseconds(200));
    ++data.data[0];
    can::SendFrame(memory, 0, data);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  simulation.reset();
  std::filesystem::remove(log);
}

void BM_DataFramesNoLog(benchmark::State& state) { RunDataFrames(state, false); }
void BM_DataFramesWithLog(benchmark::State& state) { RunDataFrames(state, true); }

BENCHMARK(BM_DataFramesNoLog);
BENCHMARK(BM_DataFramesWithLog);

}  // namespace
}  // namespace nexosim::bus

BENCHMARK_MAIN();
