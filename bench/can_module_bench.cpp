// How many frames per second the CAN side of nexosim handles when nothing paces it: the host's
// register accesses of one data frame (load, request, poll until it has gone), the bus, the
// boot target and, in the second case, the candump log written to a file. The clock is moved
// past each frame's bus time, so the figure is the simulator's own cost per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "nexo/can/can_simulation.h"
#include "nexo/can/register_driver.h"

namespace nexo::can {
namespace {

void RunDataFrames(benchmark::State& state, bool with_log) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("bench_can_" + std::to_string(getpid()) + ".log");
  CanOptions options;
  if (with_log) options.log_path = log;
  ManualClock clock;
  std::string error;
  std::unique_ptr<CanSimulation> simulation = CanSimulation::Create(options, clock, &error);
  if (!simulation) {
    state.SkipWithError(error.c_str());
    return;
  }
  DeviceMemory& memory = simulation->memory();
  const uint8_t timing[] = {0xC1, 0xBA, 0x07};
  memory.Write(kBitTiming1, timing);
  WriteRegister(memory, kCanControl, kControlOnBus);
  SendFrame(memory, 0, BootControlFrame({}, kBootStart, 0x200, 0));
  clock.Advance(std::chrono::milliseconds(1));
  SendFrame(memory, 0, BootControlFrame({}, kBootSetAddress, 0x1000, 0));

  CanFrame data{5, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (auto _ : state) {
    while (TxPending(memory, 0)) clock.Advance(std::chrono::microseconds(200));
    ++data.data[0];
    SendFrame(memory, 0, data);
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
}  // namespace nexo::can

BENCHMARK_MAIN();
