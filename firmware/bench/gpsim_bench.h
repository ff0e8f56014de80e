// gpsim_bench.h: test helper: gpsim running a firmware image, its UART on a pseudo-terminal.
//
// Start() writes a gpsim script that loads the image into the part at 20 MHz, loads the bench's
// modules, wires the UART bridge to RC7 (RX), RC6 (TX) and MCLR, sets the bridge's attributes
// and runs; it returns once the bridge has printed its pseudo-terminal's path. gpsim runs on a
// pseudo-terminal of its own, its command line, as it needs one to keep running. The
// destructor ends it. Every wait is bounded.
#ifndef FIRMWARE_BENCH_GPSIM_BENCH_H_
#define FIRMWARE_BENCH_GPSIM_BENCH_H_

#include <chrono>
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
};

class GpsimBench {
 public:
  // Why the bench cannot run here (no gpsim, no image), or nullopt.
  static std::optional<std::string> Missing();
  // The image built for the part and rate.
  static std::string ImagePath(const std::string& part, int rate);

  // nullptr with *error set when gpsim does not start or its bridge prints no port in time.
  static std::unique_ptr<GpsimBench> Start(const BenchOptions& options, std::string* error);
  ~GpsimBench();
  GpsimBench(const GpsimBench&) = delete;
  GpsimBench& operator=(const GpsimBench&) = delete;

  const std::string& port_path() const { return port_path_; }
  // Everything gpsim has printed so far.
  std::string Output();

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
