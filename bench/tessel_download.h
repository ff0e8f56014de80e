// tessel_download.h: one whole download for a benchmark: the built tessel program (terminal face)
// in a program folder of its own, with its libraries and settings, into nexosim on a
// pseudo-terminal. The programs come from TESSEL_BIN_DIR, a definition of the benchmark.
#ifndef BENCH_TESSEL_DOWNLOAD_H_
#define BENCH_TESSEL_DOWNLOAD_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// One region of random bytes, and the serial rate of the settings.
struct DownloadImage {
  int32_t start = 0;
  int32_t bytes = 0;
  int block = 8;
  int progress_step = 1024;
  int line_rate = 115200;
};

// The program's folder as a user lays it out: the program, its libraries, tessel.INI, app.hex.
// `settings`: more lines of tessel.INI's [TESSEL] section, each ending in a newline.
void LayOutProgram(const std::filesystem::path& folder, const DownloadImage& image,
                   const std::string& settings = "");

// The parts of it, for a benchmark that brings its own settings file or image: the program and
// its libraries; `count` random bytes, the same in every run; app.hex holding `bytes` from
// `start`.
void CopyProgram(const std::filesystem::path& folder);
std::vector<uint8_t> RandomBytes(int count);
void WriteImage(const std::filesystem::path& folder, int32_t start,
                const std::vector<uint8_t>& bytes);

struct TesselRun {
  std::string failure;  // empty when tessel and nexosim both ended well
  std::string errors;   // tessel's standard error: its log lines, in the terminal face
  double wall_seconds = 0;
  double cpu_seconds = 0;  // tessel's user + system time
};

// Starts nexosim with `sim_args`, then tessel in `program` with app.hex on nexosim's port (as
// TALVEX_COM2, after `port_prefix`), and waits for both, each at most `bound`.
TesselRun RunDownload(const std::filesystem::path& program, const std::filesystem::path& work,
                      const std::vector<std::string>& sim_args, const std::string& port_prefix,
                      std::chrono::milliseconds bound);

}  // namespace bench

#endif  // BENCH_TESSEL_DOWNLOAD_H_
