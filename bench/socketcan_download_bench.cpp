// Whole downloads through socketcan: ports, in a guest kernel under QEMU's software emulation
// (tests/kernel): the built tessel program (terminal face) with libvireo.so and libtalvex.so, a
// 64 KB image in blocks of 8.
//
// slcan: TALVEX_COM2=socketcan:slcan0, slcand on the guest's second serial line, nexosim --slcan
// (unpaced) on the host at its other end. Payload bytes per second between the first and the
// last data frame on nexosim's bus, against the bound the CAN bus sets at 250 kbit/s (each data
// frame's bits with stuff bits, and the intermission; target: at least 0.9).
// vcan: TALVEX_COM2=socketcan:vcan0 into nexosim --socketcan vcan0, both in the guest: the
// tessel process's CPU time (user + system) per data frame. Emulation makes every CPU figure
// many times what hardware takes, so the same download through an adapter port (nexosim --slcan
// on a pseudo-terminal) in the same guest is measured beside it: their ratio carries over.
// Target: under 20 us a frame on hardware.
//
// The program runs itself in the guest with the argument "guest-slcan" or "guest-vcan"; those
// runs print "result" lines on the guest's console, which the host reads.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
constexpr double kBusRate = 250e3;  // Tessel's default timing at 20 MHz
constexpr milliseconds kRunBound{300000};
constexpr int kRuns = 3;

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

double Ratio(const bench::DataFrameLog& log) {
  const double payload = (log.data_frames - 1) * static_cast<double>(kImage.block);
  return (payload / log.data_seconds) / (payload / log.bus_seconds);
}

// tessel in `program` on `port`, to its end; its CPU time per data frame.
std::optional<double> Tessel(const fs::path& program, const fs::path& work, const std::string& port,
                             std::string* failure) {
  ChildOptions options;
  options.argv = {(program / "tessel").string(), "app.hex"};
  options.environment = {{"TALVEX_COM2", port},
                         {"TESSEL_UI", "terminal"},
                         {"XDG_DATA_HOME", (work / "data").string()}};
  options.working_directory = program.string();
  ChildProcess tessel(options);
  if (const int status = tessel.Wait(kRunBound); status != 0) {
    *failure = "tessel " + std::to_string(status) + ": " + tessel.errors();
    return std::nullopt;
  }
  const double frames = static_cast<double>(kImage.bytes) / kImage.block;
  return std::chrono::duration<double, std::micro>(tessel.cpu_time()).count() / frames;
}

void Print(const char* name, const Figures& figures) {
  if (!figures.ok) {
    std::printf("result %s failed: %s\n", name, figures.failure.c_str());
  } else {
    std::printf("result %s %.1f %.3f\n", name, figures.cpu_us_per_frame, figures.ratio);
  }
  std::fflush(stdout);
}

// In the guest: through vcan0 into nexosim --socketcan, then through an adapter port.
int GuestVcan() {
  if (RunProgram({"/usr/sbin/ip", "link", "add", "dev", "vcan0", "type", "vcan"}) != 0 ||
      RunProgram({"/usr/sbin/ip", "link", "set", "vcan0", "up"}) != 0) {
    std::puts("result vcan failed: no vcan0");
    return 1;
  }
  {
    Figures figures;
    tessel::test_support::TempDir program, work;
    bench::LayOutProgram(program.path(), kImage);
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
                   Tessel(program.path(), work.path(), "socketcan:vcan0", &figures.failure)) {
      nexosim.Signal(SIGTERM);
      if (nexosim.Wait(kRunBound) != 0) {
        figures.failure = "nexosim: " + nexosim.output();
      } else {
        figures.ok = true;
        figures.cpu_us_per_frame = *cpu;
        figures.ratio = Ratio(bench::ReadDataFrameLog(work.path() / "bus.log", kBusRate));
      }
    }
    Print("vcan", figures);
  }
  Figures adapter;
  tessel::test_support::TempDir program, work;
  bench::LayOutProgram(program.path(), kImage);
  const bench::TesselRun run = bench::RunDownload(
      program.path(), work.path(),
      {"--slcan", "--exit-on-close", "--expect-complete", "--log", work.path() / "bus.log"},
      "slcan:", kRunBound);
  adapter.failure = run.failure;
  adapter.ok = run.failure.empty();
  adapter.cpu_us_per_frame = 1e6 * run.cpu_seconds * kImage.block / kImage.bytes;
  if (adapter.ok) adapter.ratio = Ratio(bench::ReadDataFrameLog(work.path() / "bus.log", kBusRate));
  Print("adapter", adapter);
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
              Tessel(program.path(), work.path(), "socketcan:slcan0", &figures.failure)) {
        figures.ok = true;
        figures.cpu_us_per_frame = *cpu;
      }
    }
  }
  Print("slcan", figures);
  return figures.ok ? 0 : 1;
}

kernel_test::GuestOptions Guest(const char* mode) {
  kernel_test::GuestOptions options;
  options.argv = {fs::read_symlink("/proc/self/exe").string(), mode};
  options.environment = {
      {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"HOME", "/tmp"}, {"TMPDIR", "/tmp"}};
  return options;
}

// The "result NAME ..." line of the guest's console.
Figures Result(const std::string& console, const std::string& name) {
  Figures figures;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "result " + name + " ";
    if (!line.starts_with(head)) continue;
    std::istringstream values(line.substr(head.size()));
    figures.ok = static_cast<bool>(values >> figures.cpu_us_per_frame >> figures.ratio);
    if (!figures.ok) figures.failure = line.substr(head.size());
    return figures;
  }
  figures.failure = "no result in the guest's console:\n" + console;
  return figures;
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
  kernel_test::GuestOptions guest = Guest("guest-slcan");
  guest.serial_line = test_support::NexosimPort(nexosim);
  const kernel_test::GuestResult result = kernel_test::RunInGuest(guest);
  Figures figures = Result(result.console, "slcan");
  if (!figures.ok) return figures;
  if (nexosim.Wait(kRunBound) != 0) {
    figures.ok = false;
    figures.failure = "nexosim: " + nexosim.output();
    return figures;
  }
  figures.ratio = Ratio(bench::ReadDataFrameLog(work.path() / "bus.log", kBusRate));
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "guest-vcan") return GuestVcan();
  if (mode == "guest-slcan") return GuestSlcan();
  setenv("TESSEL_GUEST_KERNEL", TESSEL_GUEST_KERNEL_DIR, 0);
  if (const auto why = kernel_test::GuestUnavailable()) {
    std::printf("no guest: %s\n", why->c_str());
    return 1;
  }
  std::printf("downloads of %d bytes in blocks of %d through socketcan: ports in a guest kernel\n",
              kImage.bytes, kImage.block);
  std::printf("%-8s %12s %12s %12s %14s %14s\n", "run", "ratio slcan", "ratio vcan",
              "ratio adapter", "CPU us vcan", "CPU us adapter");
  std::vector<double> slcan_ratios, vcan_ratios, adapter_ratios, vcan_cpu, adapter_cpu;
  int failures = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Figures slcan = HostSlcan();
    const kernel_test::GuestResult vcan_run = kernel_test::RunInGuest(Guest("guest-vcan"));
    const Figures vcan = Result(vcan_run.console, "vcan");
    const Figures adapter = Result(vcan_run.console, "adapter");
    for (const Figures* f : {&slcan, &vcan, &adapter}) {
      if (!f->ok) {
        std::printf("run %d failed: %s\n", i + 1, f->failure.c_str());
        ++failures;
      }
    }
    if (!slcan.ok || !vcan.ok || !adapter.ok) continue;
    slcan_ratios.push_back(slcan.ratio);
    vcan_ratios.push_back(vcan.ratio);
    adapter_ratios.push_back(adapter.ratio);
    vcan_cpu.push_back(vcan.cpu_us_per_frame);
    adapter_cpu.push_back(adapter.cpu_us_per_frame);
    std::printf("%-8d %12.3f %12.3f %12.3f %14.1f %14.1f\n", i + 1, slcan.ratio, vcan.ratio,
                adapter.ratio, vcan.cpu_us_per_frame, adapter.cpu_us_per_frame);
  }
  if (!slcan_ratios.empty()) {
    std::printf("%-8s %12.3f %12.3f %12.3f %14.1f %14.1f\n", "median", Median(slcan_ratios),
                Median(vcan_ratios), Median(adapter_ratios), Median(vcan_cpu), Median(adapter_cpu));
    std::printf("vcan's CPU per frame against the adapter port's, in the same guest: %.2f\n",
                Median(vcan_cpu) / Median(adapter_cpu));
  }
  std::printf(
      "\nratio: payload rate against the CAN bus's bound at 250 kbit/s (target at least 0.9 "
      "through\n"
      "slcan; vcan and the adapter port, in the guest, for comparison);\n"
      "CPU: tessel's user + system time per data frame, under software emulation.\n");
  return failures == 0 ? 0 : 1;
}
