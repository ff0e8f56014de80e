// gpsim_bench.h: test helper: gpsim running a firmware image, its UART on a pseudo-terminal.
//
// Start() writes a gpsim script that loads the image into the part at 20 MHz, loads the bench's
// modules (the registers gpsim's part lacks among them), wires the UART bridge to RC7 (RX), RC6
// (TX) and MCLR, sets the bridge's attributes and the CAN module model with its options, and runs;
// it returns once the bridge has printed its pseudo-terminal's path. Finish() ends gpsim so that
// the CAN model writes its outputs; the destructor kills it. Every wait is bounded.
#ifndef FIRMWARE_BENCH_GPSIM_BENCH_H_
#define FIRMWARE_BENCH_GPSIM_BENCH_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace firmware_bench {

struct BenchOptions {
  std::string part = "18f458";
  int rate = 115200;  // the image's line rate, and the bridge's
  bool pace = false;
  // Further attributes of the bridge, as name and value: {"drop_in", "0.01"}.
  std::vector<std::pair<std::string, std::string>> bridge = {};
  // nexosim's CAN options for the CAN module model (paths without blanks).
  std::vector<std::string> can = {};
  // The CAN module takes no request for configuration mode (can_bench's never_configures).
  bool never_configures = false;
};

// What the CAN module model made of the run, and the bridge's turnarounds, as they printed them
// when gpsim ended.
struct BenchOutcome {
  std::string summary;  // the boot target's summary line
  long long register_writes = -1;
  long long register_reads = -1;
  int exit_status = -1;  // as nexosim's with the same options
  // Per answer: instruction cycles from the request's last stop bit to the answer's start bit.
  std::vector<long long> turnarounds;
  // The PIC's resets, in order: kind ("mclr", "wdt", ...) and the cycle it came at.
  std::vector<std::pair<std::string, long long>> resets;
  // The cycle the bridge stopped the PIC's receiver at (stop_receiver_after), or -1.
  long long receiver_stopped = -1;
};

class GpsimBench {
 public:
  // Why the bench cannot run here (no gpsim, no image), or nullopt.
  static std::optional<std::string> Missing();
  // The image built for the part and rate.
  static std::string ImagePath(const std::string& part, int rate);
  // The configuration words gpsim took from the image, by the names it gives them (CONFIG1H,
  // CONFIG2H, CONFIG4L: those it models), as it holds them; empty with *error set when gpsim
  // shows none of them.
  static std::map<std::string, unsigned> ConfigurationWords(const std::string& part, int rate,
                                                            std::string* error);

  // nullptr with *error set when gpsim does not start or its bridge prints no port in time.
  static std::unique_ptr<GpsimBench> Start(const BenchOptions& options, std::string* error);
  ~GpsimBench();
  GpsimBench(const GpsimBench&) = delete;
  GpsimBench& operator=(const GpsimBench&) = delete;

  const std::string& port_path() const { return port_path_; }
  // Everything gpsim has printed so far.
  std::string Output();
  // Ends gpsim (SIGTERM) and reads what the CAN module model and the bridge printed.
  BenchOutcome Finish();

 private:
  GpsimBench(std::unique_ptr<test_support::ChildProcess> child, std::string folder,
             std::string port_path)
      : child_(std::move(child)), folder_(std::move(folder)), port_path_(std::move(port_path)) {}

  std::unique_ptr<test_support::ChildProcess> child_;
  std::string folder_;
  std::string port_path_;
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_GPSIM_BENCH_H_
