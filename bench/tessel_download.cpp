#include "bench/tessel_download.h"

#include <fstream>
#include <random>

#include "tessel/core/test_support/hex_text.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"

namespace bench {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

void CopyProgram(const fs::path& folder) {
  for (const char* file : {"tessel", "libvireo.so", "libautomation.so", "libtalvex.so"}) {
    fs::copy_file(fs::path(TESSEL_BIN_DIR) / file, folder / file);
  }
}

std::vector<uint8_t> RandomBytes(int count) {
  std::mt19937 random(2026);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void WriteImage(const fs::path& folder, int32_t start, const std::vector<uint8_t>& bytes) {
  std::ofstream(folder / "app.hex", std::ios::binary)
      << tessel::test_support::HexFileText({{start, bytes}});
}

void LayOutProgram(const fs::path& folder, const DownloadImage& image,
                   const std::string& settings) {
  CopyProgram(folder);
  std::ofstream(folder / "tessel.INI")
      << "[TESSEL]\ncommport=2\nbitrate=" << image.line_rate
      << "\nwd_interval=200\nwd_maxcount=25\nmem_regions=1\n"
      << settings << "[TESSEL_REGION0]\nr_startaddr=" << image.start
      << "\nr_endaddr=" << image.start + image.bytes << "\nr_block=" << image.block
      << "\nr_progressblock=" << image.progress_step << "\n";
  WriteImage(folder, image.start, RandomBytes(image.bytes));
}

TesselRun RunDownload(const fs::path& program, const fs::path& work,
                      const std::vector<std::string>& sim_args, const std::string& port_prefix,
                      std::chrono::milliseconds bound) {
  TesselRun run;
  std::vector<std::string> argv = {fs::path(TESSEL_BIN_DIR) / "nexosim"};
  argv.insert(argv.end(), sim_args.begin(), sim_args.end());
  ChildProcess nexosim(ChildOptions{argv, {}, false});
  const std::string port = test_support::NexosimPort(nexosim);
  if (port.empty()) {
    run.failure = "nexosim did not start";
    return run;
  }

  const auto started = std::chrono::steady_clock::now();
  ChildProcess tessel(ChildOptions{{program / "tessel", "app.hex"},
                                   {{"TALVEX_COM2", port_prefix + port},
                                    {"TESSEL_UI", "terminal"},
                                    {"XDG_DATA_HOME", work / "data"}},
                                   false});
  const int status = tessel.Wait(bound);
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.cpu_seconds = std::chrono::duration<double>(tessel.cpu_time()).count();
  run.errors = tessel.errors();
  const int verdict = nexosim.Wait(bound);
  if (status != 0 || verdict != 0) {
    run.failure = "tessel " + std::to_string(status) + ", nexosim " + std::to_string(verdict) +
                  ": " + tessel.errors() + nexosim.output();
  }
  return run;
}

}  // namespace bench
