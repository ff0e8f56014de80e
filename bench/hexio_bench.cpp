// HEXIO on random images written by srec_cat as HEX files of 32-byte records: 2 MB (about 5 MB
// of text) and 8 times that. A download validates the file, which reads it once into a snapshot,
// and then asks GetHexByte for every address of its regions; that whole walk is measured.
//
// Targets: the walk of the 2 MB image is at least as fast as srec_cat reading the same file
// (measured in the same run), and the walk of 8 times the image takes at most 9 times as long.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "tessel/core/hex/hexio.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tessel/core/test_support/tool.h"

namespace tessel {
namespace {

constexpr int32_t kImageSize = 2 * 1024 * 1024;
constexpr int32_t kScale = 8;

// The HEX file of a random image of `size` bytes, made once per run; empty when srec_cat is
// missing or failed.
class BigHexFile {
 public:
  static const BigHexFile& Get(int32_t size) {
    static std::map<int32_t, BigHexFile> files;
    auto found = files.find(size);
    if (found == files.end()) found = files.try_emplace(size, size).first;
    return found->second;
  }
  explicit BigHexFile(int32_t size) {
    if (!test_support::HaveTool("srec_cat")) {
      error_ = "srec_cat missing (./run installs srecord)";
      return;
    }
    std::mt19937 random(2026);
    std::string image(size, '\0');
    for (char& byte : image) byte = static_cast<char>(random() & 0xFF);
    const std::string bin = dir_.Write("image.bin", image).string();
    const std::string hex = (dir_.path() / "image.hex").string();
    if (test_support::RunTool({"srec_cat", bin, "-binary", "-o", hex, "-intel"}, Log()) != 0) {
      error_ = "srec_cat could not write the HEX file";
      return;
    }
    hex_ = hex;
  }
  const std::string& path() const { return hex_; }
  const std::string& error() const { return error_; }
  std::filesystem::path Log() const { return dir_.path() / "tool.log"; }

 private:
  test_support::TempDir dir_;
  std::string hex_;
  std::string error_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// srec_cat reading the file into a binary image; -1 when it failed.
double SrecCatReadSeconds(const BigHexFile& file) {
  const auto start = std::chrono::steady_clock::now();
  if (test_support::RunTool({"srec_cat", file.path(), "-intel", "-o", "/dev/null", "-binary"},
                            file.Log()) != 0) {
    return -1;
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// Validation and every address upward through GetHexByte, as a download reads one region over
// the whole image; -1 when the file did not validate.
double WalkSeconds(const BigHexFile& file, int32_t size) {
  const auto start = std::chrono::steady_clock::now();
  HEXIO hex;
  if (!hex.IsValidHexFile(file.path())) return -1;
  unsigned sum = 0;
  for (int32_t address = 0; address < size; ++address) {
    sum += static_cast<unsigned>(hex.GetHexByte(file.path(), address)) & 0xFF;
  }
  benchmark::DoNotOptimize(sum);
  return Seconds(std::chrono::steady_clock::now() - start);
}

bool SkipWithoutFile(benchmark::State& state, const BigHexFile& file) {
  if (file.path().empty()) state.SkipWithError(file.error().c_str());
  return file.path().empty();
}

// Runs `first` and `second` alternately once per iteration and gives their mean times in
// seconds; nothing when either failed (it answered a negative time).
template <typename First, typename Second>
std::optional<std::pair<double, double>> AlternateMeans(benchmark::State& state, First first,
                                                        Second second) {
  double first_seconds = 0;
  double second_seconds = 0;
  for (auto _ : state) {
    const double a = first();
    const double b = second();
    if (a < 0 || b < 0) {
      state.SkipWithError("the HEX file could not be read");
      return std::nullopt;
    }
    first_seconds += a;
    second_seconds += b;
  }
  const double n = static_cast<double>(state.iterations());
  return std::pair{first_seconds / n, second_seconds / n};
}

// In each iteration srec_cat reads the 2 MB image's file once, then the walk reads it; the
// counters give both mean times and their ratio.
void BM_WalkAgainstSrecCat(benchmark::State& state) {
  const BigHexFile& file = BigHexFile::Get(kImageSize);
  if (SkipWithoutFile(state, file)) return;
  const auto means = AlternateMeans(
      state, [&] { return SrecCatReadSeconds(file); },
      [&] { return WalkSeconds(file, kImageSize); });
  if (!means) return;
  const auto [srec_cat, walk] = *means;
  state.counters["srec_cat_ms"] = 1000 * srec_cat;
  state.counters["walk_ms"] = 1000 * walk;
  state.counters["srec_cat/walk"] = srec_cat / walk;
}
BENCHMARK(BM_WalkAgainstSrecCat)->Iterations(5)->Unit(benchmark::kMillisecond);

// The walk of the 2 MB image and of 8 times that, alternately; the counter "time_8x/time_1x"
// is the ratio of their mean times.
void BM_WalkScalesWithTheImage(benchmark::State& state) {
  const BigHexFile& small = BigHexFile::Get(kImageSize);
  const BigHexFile& large = BigHexFile::Get(kScale * kImageSize);
  if (SkipWithoutFile(state, small) || SkipWithoutFile(state, large)) return;
  const auto means = AlternateMeans(
      state, [&] { return WalkSeconds(small, kImageSize); },
      [&] { return WalkSeconds(large, kScale * kImageSize); });
  if (!means) return;
  const auto [small_seconds, large_seconds] = *means;
  state.counters["walk_1x_ms"] = 1000 * small_seconds;
  state.counters["walk_8x_ms"] = 1000 * large_seconds;
  state.counters["time_8x/time_1x"] = large_seconds / small_seconds;
}
BENCHMARK(BM_WalkScalesWithTheImage)->Iterations(5)->Unit(benchmark::kMillisecond);

// One page served from the snapshot: no file is read.
void BM_LoadHexPage(benchmark::State& state) {
  const BigHexFile& file = BigHexFile::Get(kImageSize);
  if (SkipWithoutFile(state, file)) return;
  HEXIO hex;
  if (!hex.IsValidHexFile(file.path())) {
    state.SkipWithError("HEXIO could not read the HEX file");
    return;
  }
  int32_t address = 0;
  for (auto _ : state) {
    hex.LoadHexPage(file.path(), address);
    benchmark::DoNotOptimize(hex.HexPage());
    address = (address + HEXIO::kPageSize) % kImageSize;
  }
}
BENCHMARK(BM_LoadHexPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
