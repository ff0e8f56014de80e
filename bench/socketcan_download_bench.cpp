// Whole downloads through socketcan: ports, in a guest kernel under QEMU's software emulation
// (tests/kernel): the built tessel program (terminal face) with libvireo.so and libtalvex.so, a
// 64 KB image in blocks of 8.
//
//   bench_socketcan_download [--latency-us N] [--rates RATE,...] [--rounds N] [--window N]
//
// (1000 µs, 250000,1000000 bit/s, 3 rounds and the library's window unless told; --window sets
// TALVEX_COM2_WINDOW for the vcan runs.)
//
// vcan: TALVEX_COM2=socketcan:vcan0 into nexosim --socketcan vcan0, both in the guest, vcan
// loaded with echo=1 so that its echo comes from the driver, behind the interface's queue
// discipline, and netem as that discipline: its rate stands for the bus, which vcan does not
// have (so that the window, not the host's speed, sets the pace, as on a real controller), and
// `netem delay` for the latency makes the echo (and the frame to the other sockets) that late,
// as a USB adapter's echo comes about a millisecond after the frame. Payload bytes per second
// between the first and the last data frame on nexosim's bus, against the bound the CAN bus sets
// at the rate (each data frame's bits with stuff bits, and the intermission), and each run with
// latency against the same run without (targets: at least 0.9 at 250 kbit/s, 0.8 at 1 Mbit/s).
// CPU: the tessel process's time (user + system) per data frame. Emulation makes every CPU figure
// many times what hardware takes, so the same download through an adapter port (nexosim --slcan
// on a pseudo-terminal) is run at each rate in the same guest and on the host: the vcan figure
// scaled by the adapter port's host-to-guest ratio is what it would take on the host (target:
// under 30 µs a frame).
// slcan: TALVEX_COM2=socketcan:slcan0, slcand on the guest's second serial line, nexosim --slcan
// (unpaced) on the host at its other end, at 250 kbit/s: the serial-line driver confirms a frame as
// it takes it, so only the pacing keeps the adapter's queue from overflowing (target: at least
// 0.9 of the bus's bound, the image exact).
//
// The program runs itself in the guest with the argument "guest-vcan" or "guest-slcan"; those
// runs print "result" lines on the guest's console, which the host reads.
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/data_frame_log.h"
#include "bench/tessel_download.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tests/kernel/guest_machine.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;

const bench::DownloadImage kImage{0x10000, 64 * 1024, 8, 4096, 115200};
constexpr uint32_t kSlcanRate = 250000;  // slcand -s5
constexpr milliseconds kRunBound{300000};

struct Options {
  int latency_us = 1000;
  std::vector<uint32_t> rates = {250000, 1000000};
  int rounds = 3;
  int window = 0;  // TALVEX_COM2_WINDOW; 0: unset
};

// The settings of Tessel's timing for `rate` at 20 MHz: 20 time quanta a bit (its defaults), or
// 10; nullopt when neither makes the rate exactly.
std::optional<std::string> TimingSettings(uint32_t rate) {
  constexpr uint64_t kOscHz = 20'000'000;
  struct Layout {
    uint64_t quanta;
    const char* segments;
  };
  for (const Layout& layout :
       {Layout{20, "can_proptime=2\ncan_phase1=7\ncan_phase2=7\ncan_sjw=3\n"},
        Layout{10, "can_proptime=1\ncan_phase1=3\ncan_phase2=2\ncan_sjw=1\n"}}) {
    const uint64_t periods = 2 * layout.quanta * rate;  // a quantum is (prescale + 1) x 2 periods
    if (rate == 0 || kOscHz % periods != 0 || kOscHz / periods > 64) continue;
    return "can_prescale=" + std::to_string(kOscHz / periods - 1) + "\n" + layout.segments;
  }
  return std::nullopt;
}

int RunProgram(const std::vector<std::string>& argv) {
  ChildOptions options;
  options.argv = argv;
  return ChildProcess(options).Wait(kRunBound);
}

struct Figures {
  bool ok = false;
  std::string failure;
  double cpu_us_per_frame = 0;
  double ratio = 0;  // payload rate against the bus's bound
};

double Ratio(const fs::path& bus_log, double rate) {
  const bench::DataFrameLog log = bench::ReadDataFrameLog(bus_log, rate);
  const double payload = (log.data_frames - 1) * static_cast<double>(kImage.block);
  return (payload / log.data_seconds) / (payload / log.bus_seconds);
}

double CpuPerFrame(double cpu_seconds) { return 1e6 * cpu_seconds * kImage.block / kImage.bytes; }

// tessel in `program` on `port`, to its end; its CPU time per data frame.
// `window`: TALVEX_COM2_WINDOW, unless 0.
std::optional<double> Tessel(const fs::path& program, const fs::path& work, const std::string& port,
                             int window, std::string* failure) {
  ChildOptions options;
  options.argv = {(program / "tessel").string(), "app.hex"};
  options.environment = {{"TALVEX_COM2", port},
                         {"TESSEL_UI", "terminal"},
                         {"XDG_DATA_HOME", (work / "data").string()}};
  if (window > 0) options.environment.emplace_back("TALVEX_COM2_WINDOW", std::to_string(window));
  options.working_directory = program.string();
  ChildProcess tessel(options);
  if (const int status = tessel.Wait(kRunBound); status != 0) {
    *failure = "tessel " + std::to_string(status) + ": " + tessel.errors();
    return std::nullopt;
  }
  return CpuPerFrame(std::chrono::duration<double>(tessel.cpu_time()).count());
}

void Print(const std::string& name, const Figures& figures) {
  if (!figures.ok) {
    std::printf("result %s failed: %s\n", name.c_str(), figures.failure.c_str());
  } else {
    std::printf("result %s %.2f %.4f\n", name.c_str(), figures.cpu_us_per_frame, figures.ratio);
  }
  std::fflush(stdout);
}

std::string VcanName(uint32_t rate, int latency_us) {
  return "vcan-" + std::to_string(rate) + "-" + std::to_string(latency_us);
}
std::string AdapterName(uint32_t rate) { return "adapter-" + std::to_string(rate); }

// Through vcan0 into nexosim --socketcan, at `rate`.
Figures VcanDownload(uint32_t rate, int window) {
  Figures figures;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage, *TimingSettings(rate));
  ChildOptions options;
  options.argv = {fs::path(TESSEL_BIN_DIR) / "nexosim",
                  "--socketcan",
                  "vcan0",
                  "--expect-complete",
                  "--log",
                  work.path() / "bus.log"};
  ChildProcess nexosim(options);
  if (test_support::NexosimPort(nexosim) != "vcan0") {
    figures.failure = "nexosim did not start: " + nexosim.errors();
  } else if (const auto cpu =
                 Tessel(program.path(), work.path(), "socketcan:vcan0", window, &figures.failure)) {
    nexosim.Signal(SIGTERM);
    if (nexosim.Wait(kRunBound) != 0) {
      figures.failure = "nexosim: " + nexosim.output();
    } else {
      figures.ok = true;
      figures.cpu_us_per_frame = *cpu;
      figures.ratio = Ratio(work.path() / "bus.log", rate);
    }
  }
  return figures;
}

// Through an adapter port into nexosim --slcan on a pseudo-terminal, at `rate`: in the guest, or
// on the host.
Figures AdapterDownload(uint32_t rate) {
  Figures figures;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage, *TimingSettings(rate));
  const bench::TesselRun run = bench::RunDownload(
      program.path(), work.path(),
      {"--slcan", "--exit-on-close", "--expect-complete", "--log", work.path() / "bus.log"},
      "slcan:", kRunBound);
  figures.failure = run.failure;
  figures.ok = run.failure.empty();
  figures.cpu_us_per_frame = CpuPerFrame(run.cpu_seconds);
  if (figures.ok) figures.ratio = Ratio(work.path() / "bus.log", rate);
  return figures;
}

// vcan0's queue discipline: netem as the bus, its rate `rate` with 2 bytes more a frame (a frame
// of the kernel is 16 bytes, 128 bits; an 8-byte extended frame with its stuff bits and the
// intermission about 144), and the echo `latency_us` late.
bool EmulateBus(uint32_t rate, int latency_us) {
  std::vector<std::string> argv = {"/usr/sbin/tc", "qdisc", "replace", "dev",
                                   "vcan0",        "root",  "netem"};
  if (latency_us > 0) argv.insert(argv.end(), {"delay", std::to_string(latency_us) + "us"});
  argv.insert(argv.end(), {"rate", std::to_string(rate) + "bit", "2"});  // 2: packet overhead
  return RunProgram(argv) == 0;
}

// In the guest: at every rate through vcan0 without latency and with it, then through an adapter
// port.
int GuestVcan(int latency_us, const std::vector<uint32_t>& rates, int window) {
  if (RunProgram({"/usr/sbin/ip", "link", "add", "dev", "vcan0", "type", "vcan"}) != 0 ||
      RunProgram({"/usr/sbin/ip", "link", "set", "vcan0", "up"}) != 0) {
    std::puts("result vcan failed: no vcan0");
    return 1;
  }
  for (uint32_t rate : rates) {
    for (int latency : {0, latency_us}) {
      if (!EmulateBus(rate, latency)) {
        std::puts("result vcan failed: tc qdisc replace ... netem");
        return 1;
      }
      Print(VcanName(rate, latency), VcanDownload(rate, window));
    }
  }
  for (uint32_t rate : rates) Print(AdapterName(rate), AdapterDownload(rate));
  return 0;
}

// In the guest: slcan0 through slcand on ttyS1, whose other end is nexosim on the host.
int GuestSlcan() {
  Figures figures;
  if (RunProgram({"/usr/bin/slcand", "-o", "-c", "-s5", "/dev/ttyS1", "slcan0"}) != 0) {
    figures.failure = "slcand failed";
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists("/sys/class/net/slcan0") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    if (RunProgram({"/usr/sbin/ip", "link", "set", "slcan0", "up"}) != 0) {
      figures.failure = "slcan0 does not come up";
    } else {
      tessel::test_support::TempDir program, work;
      bench::LayOutProgram(program.path(), kImage);
      if (const auto cpu =
              Tessel(program.path(), work.path(), "socketcan:slcan0", 0, &figures.failure)) {
        figures.ok = true;
        figures.cpu_us_per_frame = *cpu;
      }
    }
  }
  Print("slcan", figures);
  return figures.ok ? 0 : 1;
}

kernel_test::GuestOptions Guest(std::vector<std::string> args) {
  kernel_test::GuestOptions options;
  options.argv = {fs::read_symlink("/proc/self/exe").string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = {
      {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"HOME", "/tmp"}, {"TMPDIR", "/tmp"}};
  return options;
}

// The "result NAME ..." lines of the guest's console, by name.
std::map<std::string, Figures> Results(const std::string& console) {
  std::map<std::string, Figures> results;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string head, name;
    if (!(words >> head >> name) || head != "result") continue;
    Figures& figures = results[name];
    figures.ok = static_cast<bool>(words >> figures.cpu_us_per_frame >> figures.ratio);
    if (!figures.ok) figures.failure = line;
  }
  return results;
}

Figures Result(const std::map<std::string, Figures>& results, const std::string& name,
               const std::string& console) {
  if (const auto found = results.find(name); found != results.end()) return found->second;
  Figures missing;
  missing.failure = "no result " + name + " in the guest's console:\n" + console;
  return missing;
}

// On the host: nexosim --slcan at the end of the guest's serial line judges the ratio.
Figures HostSlcan() {
  tessel::test_support::TempDir work;
  ChildOptions options;
  options.argv = {fs::path(TESSEL_BIN_DIR) / "nexosim",
                  "--slcan",
                  "--exit-on-close",
                  "--expect-complete",
                  "--log",
                  work.path() / "bus.log"};
  ChildProcess nexosim(options);
  kernel_test::GuestOptions guest = Guest({"guest-slcan"});
  guest.serial_line = test_support::NexosimPort(nexosim);
  const kernel_test::GuestResult result = kernel_test::RunInGuest(guest);
  Figures figures = Result(Results(result.console), "slcan", result.console);
  if (!figures.ok) return figures;
  if (nexosim.Wait(kRunBound) != 0) {
    figures.ok = false;
    figures.failure = "nexosim: " + nexosim.output();
    return figures;
  }
  figures.ratio = Ratio(work.path() / "bus.log", kSlcanRate);
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<uint32_t>> Rates(std::string_view text) {
  std::vector<uint32_t> rates;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::optional<uint64_t> rate = Number(text.substr(0, comma));
    if (!rate || *rate > UINT32_MAX || !TimingSettings(static_cast<uint32_t>(*rate))) {
      return std::nullopt;
    }
    rates.push_back(static_cast<uint32_t>(*rate));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  if (rates.empty()) return std::nullopt;
  return rates;
}

std::string RatesText(const std::vector<uint32_t>& rates) {
  std::string text;
  for (uint32_t rate : rates) text += (text.empty() ? "" : ",") + std::to_string(rate);
  return text;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[i + 1];
    if (name == "--latency-us") {
      const std::optional<uint64_t> us = Number(value);
      if (!us || *us == 0 || *us > 1'000'000) return std::nullopt;
      options.latency_us = static_cast<int>(*us);
    } else if (name == "--rates") {
      const auto rates = Rates(value);
      if (!rates) return std::nullopt;
      options.rates = *rates;
    } else if (name == "--window") {
      const std::optional<uint64_t> frames = Number(value);
      if (!frames || *frames == 0 || *frames > 32) return std::nullopt;
      options.window = static_cast<int>(*frames);
    } else if (name == "--rounds") {
      const std::optional<uint64_t> rounds = Number(value);
      if (!rounds || *rounds == 0 || *rounds > 100) return std::nullopt;
      options.rounds = static_cast<int>(*rounds);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The figures of one rate over the rounds.
struct RateFigures {
  std::vector<double> ratio, ratio_late, versus, cpu, cpu_late, adapter_guest, adapter_host, scaled,
      scaled_late;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "guest-vcan" && argc == 5) {
    return GuestVcan(static_cast<int>(Number(argv[2]).value_or(0)),
                     Rates(argv[3]).value_or(std::vector<uint32_t>{}),
                     static_cast<int>(Number(argv[4]).value_or(0)));
  }
  if (mode == "guest-slcan") return GuestSlcan();
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(
        stderr,
        "usage: bench_socketcan_download [--latency-us N] [--rates RATE,...] "
        "[--rounds N] [--window N]\n  (rates in bit/s that Tessel's timing makes exactly at 20 MHz "
        "with 20 or 10 time quanta a bit)\n");
    return 2;
  }
  setenv("TESSEL_GUEST_KERNEL", TESSEL_GUEST_KERNEL_DIR, 0);
  if (const auto why = kernel_test::GuestUnavailable()) {
    std::printf("no guest: %s\n", why->c_str());
    return 1;
  }
  std::printf(
      "downloads of %d bytes in blocks of %d through socketcan: ports in a guest kernel; echo "
      "latency %d us; %d rounds; window %s\n",
      kImage.bytes, kImage.block, options->latency_us, options->rounds,
      options->window > 0 ? std::to_string(options->window).c_str() : "the library's");
  std::map<uint32_t, RateFigures> by_rate;
  std::vector<double> slcan_ratios;
  int failures = 0;
  auto failed = [&](int round, const std::string& what, const Figures& figures) {
    if (figures.ok) return false;
    std::printf("round %d, %s failed: %s\n", round, what.c_str(), figures.failure.c_str());
    ++failures;
    return true;
  };
  for (int round = 1; round <= options->rounds; ++round) {
    const Figures slcan = HostSlcan();
    if (!failed(round, "slcan", slcan)) slcan_ratios.push_back(slcan.ratio);
    kernel_test::GuestOptions guest =
        Guest({"guest-vcan", std::to_string(options->latency_us), RatesText(options->rates),
               std::to_string(options->window)});
    guest.kernel_arguments = {"vcan.echo=1"};
    const kernel_test::GuestResult run = kernel_test::RunInGuest(guest);
    const std::map<std::string, Figures> results = Results(run.console);
    for (uint32_t rate : options->rates) {
      const Figures plain = Result(results, VcanName(rate, 0), run.console);
      const Figures late = Result(results, VcanName(rate, options->latency_us), run.console);
      const Figures adapter = Result(results, AdapterName(rate), run.console);
      const Figures host = AdapterDownload(rate);
      const std::string at = " at " + std::to_string(rate);
      if (failed(round, "vcan" + at, plain) | failed(round, "vcan with latency" + at, late) |
          failed(round, "adapter port in the guest" + at, adapter) |
          failed(round, "adapter port on the host" + at, host)) {
        continue;
      }
      RateFigures& f = by_rate[rate];
      const double scale = host.cpu_us_per_frame / adapter.cpu_us_per_frame;
      f.ratio.push_back(plain.ratio);
      f.ratio_late.push_back(late.ratio);
      f.versus.push_back(late.ratio / plain.ratio);
      f.cpu.push_back(plain.cpu_us_per_frame);
      f.cpu_late.push_back(late.cpu_us_per_frame);
      f.adapter_guest.push_back(adapter.cpu_us_per_frame);
      f.adapter_host.push_back(host.cpu_us_per_frame);
      f.scaled.push_back(plain.cpu_us_per_frame * scale);
      f.scaled_late.push_back(late.cpu_us_per_frame * scale);
      std::printf(
          "round %d, %u bit/s: ratio %.3f, with latency %.3f (vs none %.3f); CPU us a frame: "
          "vcan %.1f, with latency %.1f, adapter port %.1f in the guest and %.1f on the host, "
          "vcan scaled to the host %.1f, with latency %.1f\n",
          round, rate, plain.ratio, late.ratio, late.ratio / plain.ratio, plain.cpu_us_per_frame,
          late.cpu_us_per_frame, adapter.cpu_us_per_frame, host.cpu_us_per_frame,
          plain.cpu_us_per_frame * scale, late.cpu_us_per_frame * scale);
      std::fflush(stdout);
    }
    if (!slcan.ok) continue;
    std::printf("round %d, slcan at %u bit/s: ratio %.3f\n", round, kSlcanRate, slcan.ratio);
  }

  std::printf("\nmedians over the rounds (latency %d us):\n", options->latency_us);
  std::printf("%-10s %8s %10s %9s | %8s %10s %10s %10s %10s %12s\n", "rate", "ratio", "ratio lat",
              "vs none", "CPU vcan", "vcan lat", "adapter g", "adapter h", "vcan host",
              "vcan lat host");
  for (const auto& [rate, f] : by_rate) {
    std::printf("%-10u %8.3f %10.3f %9.3f | %8.1f %10.1f %10.1f %10.1f %10.1f %12.1f\n", rate,
                Median(f.ratio), Median(f.ratio_late), Median(f.versus), Median(f.cpu),
                Median(f.cpu_late), Median(f.adapter_guest), Median(f.adapter_host),
                Median(f.scaled), Median(f.scaled_late));
  }
  if (!slcan_ratios.empty()) {
    std::printf("slcan at %u bit/s: ratio %.3f\n", kSlcanRate, Median(slcan_ratios));
  }
  std::printf(
      "\nratio: payload rate against the CAN bus's bound at the rate; vs none: with the echo late "
      "against\nthe same run without (targets: at least 0.9 at 250 kbit/s, 0.8 at 1 Mbit/s);\n"
      "CPU: tessel's user + system time per data frame (us), in the guest under software "
      "emulation, the\nadapter port in the guest (g) and on the host (h), and vcan scaled by "
      "their ratio to the host\n(target under 30 us); slcan: through the kernel's serial-line "
      "driver (target at least 0.9).\n");
  return failures == 0 ? 0 : 1;
}
