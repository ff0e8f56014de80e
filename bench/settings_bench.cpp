// ReadSettings on settings files of many regions: the file is parsed once and every key is a
// hash lookup, so the time grows with the file, not with the regions times the file.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "tessel/core/settings/settings.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

// A settings file of `regions` regions of 16 bytes each, as a generator writes it.
std::string SettingsText(int regions) {
  std::string text = "[TESSEL]\r\ncommport=2\r\nmem_regions=" + std::to_string(regions) + "\r\n";
  for (int i = 0; i < regions; ++i) {
    text += "[TESSEL_REGION" + std::to_string(i) + "]\r\nr_startaddr=" + std::to_string(i * 16) +
            "\r\nr_endaddr=" + std::to_string(i * 16 + 16) +
            "\r\nr_block=8\r\nr_progressblock=16\r\n";
  }
  return text;
}

void BM_ReadSettings(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  const test_support::TempDir dir;
  const std::filesystem::path file = dir.Write("tessel.INI", SettingsText(regions));
  for (auto _ : state) {
    const SettingsReading read = ReadSettings(file);
    if (!std::holds_alternative<Settings>(read.values)) {
      state.SkipWithError(std::get<BadSetting>(read.values).sentence.c_str());
      return;
    }
    benchmark::DoNotOptimize(std::get<Settings>(read.values).RegionEnd.back());
  }
  state.SetItemsProcessed(state.iterations() * regions);
}
BENCHMARK(BM_ReadSettings)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
