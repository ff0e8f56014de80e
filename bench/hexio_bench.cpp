// HEXIO on a 2 MB random image written by srec_cat (about 5 MB of HEX text): one page load
// against srec_cat reading the same file, and a walk over every address of the image.
//
// A download re-reads the whole file for every page of 1024 addresses, so a page load must cost
// far less than reading the file once with a general tool (target: 10 times less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "tessel/core/hexio.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tessel/core/test_support/tool.h"

namespace tessel {
namespace {

constexpr int32_t kImageSize = 2 * 1024 * 1024;

// The HEX file, made once per run; empty when srec_cat is missing or failed.
class BigHexFile {
 public:
  static const BigHexFile& Get() {
    static const BigHexFile file;
    return file;
  }
  const std::string& path() const { return hex_; }
  const std::string& error() const { return error_; }
  std::filesystem::path Log() const { return dir_.path() / "tool.log"; }

 private:
  BigHexFile() {
    if (!test_support::HaveTool("srec_cat")) {
      error_ = "srec_cat missing (./run installs srecord)";
      return;
    }
    std::mt19937 random(2026);
    std::string image(kImageSize, '\0');
    for (char& byte : image) byte = static_cast<char>(random() & 0xFF);
    const std::string bin = dir_.Write("image.bin", image).string();
    const std::string hex = (dir_.path() / "image.hex").string();
    if (test_support::RunTool({"srec_cat", bin, "-binary", "-o", hex, "-intel"}, Log()) != 0) {
      error_ = "srec_cat could not write the HEX file";
      return;
    }
    hex_ = hex;
  }

  test_support::TempDir dir_;
  std::string hex_;
  std::string error_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double SrecCatReadSeconds() {
  const BigHexFile& file = BigHexFile::Get();
  const auto start = std::chrono::steady_clock::now();
  if (test_support::RunTool({"srec_cat", file.path(), "-intel", "-o", "/dev/null", "-binary"},
                            file.Log()) != 0) {
    return -1;
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

bool SkipWithoutFile(benchmark::State& state) {
  const BigHexFile& file = BigHexFile::Get();
  if (file.path().empty()) state.SkipWithError(file.error().c_str());
  return file.path().empty();
}

// In each iteration srec_cat reads the file once and LoadHexPage loads one page from it; the
// counters give both mean times and their ratio.
void BM_PageLoadAgainstSrecCat(benchmark::State& state) {
  if (SkipWithoutFile(state)) return;
  const std::string& path = BigHexFile::Get().path();
  HEXIO hex;
  double srec_cat = 0;
  double load = 0;
  for (auto _ : state) {
    const double read = SrecCatReadSeconds();
    if (read < 0) {
      state.SkipWithError("srec_cat could not read the HEX file");
      return;
    }
    srec_cat += read;
    const auto start = std::chrono::steady_clock::now();
    hex.LoadHexPage(path, kImageSize / 2);
    load += Seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(hex.HexPage());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["srec_cat_ms"] = 1000 * srec_cat / n;
  state.counters["LoadHexPage_ms"] = 1000 * load / n;
  state.counters["srec_cat/LoadHexPage"] = srec_cat / load;
}
BENCHMARK(BM_PageLoadAgainstSrecCat)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LoadHexPage(benchmark::State& state) {
  if (SkipWithoutFile(state)) return;
  const std::string& path = BigHexFile::Get().path();
  HEXIO hex;
  int32_t address = 0;
  for (auto _ : state) {
    hex.LoadHexPage(path, address);
    benchmark::DoNotOptimize(hex.HexPage());
    address = (address + HEXIO::kPageSize) % kImageSize;
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadHexPage)->Unit(benchmark::kMillisecond);

// Every address of the image upward through GetHexByte, as a download reads a region.
void BM_WalkImage(benchmark::State& state) {
  if (SkipWithoutFile(state)) return;
  const std::string& path = BigHexFile::Get().path();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HEXIO hex;
    unsigned sum = 0;
    for (int32_t address = 0; address < kImageSize; ++address) {
      sum += static_cast<unsigned>(hex.GetHexByte(path, address)) & 0xFF;
    }
    benchmark::DoNotOptimize(sum);
    seconds += Seconds(std::chrono::steady_clock::now() - start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pages"] = kImageSize / HEXIO::kPageSize;
  state.counters["ms_per_page"] = 1000 * seconds / n / (kImageSize / HEXIO::kPageSize);
}
BENCHMARK(BM_WalkImage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
