// Whole downloads by the Windows build under Wine: tessel.exe (console face) with vireo.dll and
// TALVEX.DLL, through the prefix's COM2 (a link to nexosim's pseudo-terminal) into Linux's
// nexosim, paced at 115200 bit/s (nexosim --pace), of a 20 KB image in blocks of 8. Payload
// bytes per second between the first and the last data frame on the bus, against the bound the
// line sets (bench::WireBytesPerDataFrame() bytes of 10 bits each a data frame); target at least
// 0.9. Five runs in one fresh prefix; the median ratio last. The Windows build lies in
// TESSEL_WINDOWS_BIN. Arguments, if any, are more options for nexosim: line faults such as
// --damage-in 0.01 --damage-out 0.01 (the ratio then tells what the faults cost).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/data_frame_wire.h"
#include "tessel/core/test_support/hex_text.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

constexpr int kBitRate = 115200;
constexpr int kStart = 0x800;
constexpr int kBytes = 20 * 1024;
constexpr int kBlock = 8;
constexpr int kRuns = 5;
constexpr std::chrono::milliseconds kRunBound{60000};
constexpr const char* kDataFrameId = "00000005#";  // the default boot data identifier

void LayOutProgram(const fs::path& folder) {
  for (const char* file : {"tessel.exe", "vireo.dll", "automation.dll", "TALVEX.DLL"}) {
    fs::copy_file(fs::path(TESSEL_WINDOWS_BIN) / file, folder / file);
  }
  std::ofstream(folder / "tessel.INI")
      << "[TESSEL]\ncommport=2\nbitrate=" << kBitRate
      << "\nwd_interval=200\nwd_maxcount=25\nmem_regions=1\n[TESSEL_REGION0]\nr_startaddr="
      << kStart << "\nr_endaddr=" << kStart + kBytes << "\nr_block=" << kBlock
      << "\nr_progressblock=1024\n";
  std::mt19937 random(2026);
  std::vector<uint8_t> bytes(kBytes);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::ofstream(folder / "app.hex", std::ios::binary)
      << tessel::test_support::HexFileText({{kStart, bytes}});
}

// The payload rate between the first and the last data frame of the bus log; nullopt when the
// log lacks any of them.
std::optional<double> PayloadRate(const fs::path& log) {
  std::optional<int64_t> first, last;
  int frames = 0;
  for (const auto& line : test_support::ParseCandumpLog(test_support::ReadFile(log))) {
    if (!line.frame.starts_with(kDataFrameId)) continue;
    ++frames;
    if (!first) first = line.micros;
    last = line.micros;
  }
  if (frames != kBytes / kBlock || *last == *first) return std::nullopt;
  return (frames - 1) * double{kBlock} * 1e6 / static_cast<double>(*last - *first);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> faults(argv + 1, argv + argc);
  if (const auto why = test_support::WinePrefix::WhyWineCannotRun()) {
    std::printf("not run: %s\n", why->c_str());
    return 1;
  }
  std::string error;
  const auto prefix = test_support::WinePrefix::Boot(&error);
  if (!prefix) {
    std::printf("not run: %s\n", error.c_str());
    return 1;
  }
  const double bound =
      kBlock / (double{wire::kBitsPerByte} * double{bench::WireBytesPerDataFrame()} / kBitRate);
  std::printf(
      "paced downloads of %d bytes in blocks of %d at %d bit/s under Wine; bound %.0f "
      "payload bytes/s\n",
      kBytes, kBlock, kBitRate, bound);
  for (const std::string& option : faults) std::printf("%s ", option.c_str());
  if (!faults.empty()) std::printf("(nexosim's line faults)\n");
  std::vector<double> ratios;
  for (int i = 0; i < kRuns; ++i) {
    tessel::test_support::TempDir program, work;
    LayOutProgram(program.path());
    // tessel.exe creates the component through COM, by its registration alone.
    if (prefix->RegisterServer(program.path() / "vireo.dll") != 0) {
      std::printf("run %d failed: vireo.dll could not be registered\n", i + 1);
      return 1;
    }
    const fs::path bus_log = work.path() / "bus.log";
    std::vector<std::string> sim_args = {(fs::path(TESSEL_LINUX_BIN) / "nexosim").string(),
                                         "--exit-on-close",
                                         "--expect-complete",
                                         "--pace",
                                         "--log",
                                         bus_log.string()};
    sim_args.insert(sim_args.end(), faults.begin(), faults.end());
    ChildProcess nexosim(ChildOptions{sim_args, {}, false});
    prefix->MapComPort(2, test_support::NexosimPort(nexosim));
    ChildOptions options = prefix->Program({(program.path() / "tessel.exe").string(), "app.hex"},
                                           {{"TESSEL_UI", "terminal"}});
    options.working_directory = program.path().string();
    ChildProcess tessel(options);
    const int status = tessel.Wait(kRunBound);
    const int verdict = nexosim.Wait(kRunBound);
    const std::optional<double> rate = PayloadRate(bus_log);
    if (status != 0 || verdict != 0 || !rate) {
      std::printf("run %d failed: tessel %d, nexosim %d\n%s%s", i + 1, status, verdict,
                  tessel.errors().c_str(), nexosim.output().c_str());
      return 1;
    }
    ratios.push_back(*rate / bound);
    std::printf("run %d: %.0f payload bytes/s, ratio %.3f\n", i + 1, *rate, ratios.back());
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median ratio %.3f (target at least 0.9)\n", ratios[ratios.size() / 2]);
  return 0;
}
