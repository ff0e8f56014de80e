// loader_run.h: the reference boot loader on a PIC18F458 in gpsim, for its tests and benchmark.
//
// A Stream is a download as a host puts it on the bus: frames at chosen times, data frames at a
// pace. RunLoader plays it to the loader on the bus of the project's CAN module model (the
// bench's can_bench module; part_registers clears EECON1's WR at every reset, as the part does),
// resets the PIC where asked, ends gpsim at a given simulated time and reads back the bus log
// (every frame, the loader's own included) and the flash (the bench's flash_dump module). Times
// are seconds of simulated time from the loader's start.
#ifndef FIRMWARE_LOADER_TESTS_LOADER_RUN_H_
#define FIRMWARE_LOADER_TESTS_LOADER_RUN_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "can/can_frame.h"
#include "tests/support/boot_image.h"

namespace loader_test {

using test_support::Frame;
using test_support::Image;
using Regions = std::vector<std::pair<uint32_t, uint32_t>>;  // start, end exclusive

// The pace a host keeps between data frames.
struct Pace {
  double frame_s = 0.0023;
  double row_s = 0.0022;
};

class Stream {
 public:
  explicit Stream(double start_at) : now_(start_at) {}

  // A whole download of `regions` of `image` in 8-byte frames (0xFF where the image has no
  // byte); the end command's field is made from the sum of what was sent.
  void Download(const Image& image, const Regions& regions, const Pace& pace);
  void Wait(double seconds) { now_ += seconds; }
  // Frames `first` to `first + count - 1`, in the order sent so far, follow frame `first - 1`
  // back to back, `gap` seconds apart, as from a host that bunched them; the later frames keep
  // their times.
  void Bunch(size_t first, size_t count, double gap);
  // Keeps the first `count` frames only, as from a host that stopped after them; the time is
  // that of the last one.
  void Cut(size_t count);
  double now() const { return now_; }
  // When the last end command went.
  double end_at() const { return end_at_; }

  // As a candump log.
  std::string Log() const;

 private:
  struct Timed {
    double at;
    can::CanFrame frame;
  };
  void Control(uint8_t command, uint32_t address, uint16_t field);

  double now_;
  double end_at_ = 0;
  std::vector<Timed> frames_;
};

struct LoaderRun {
  std::string error;  // why gpsim did not run to its end; empty when it did
  std::string output;
  std::vector<Frame> frames;  // the bus log
  std::vector<double> times;  // of each frame, seconds from the loader's start
  Image flash;
};

// Why the loader cannot run here (no gpsim, no bench modules, no image), or nothing.
std::optional<std::string> LoaderMissing();
// The loader image that sends its verdict, and the test application.
std::string LoaderImage();
Image TestApplication();
uint32_t VerdictId();
// The identifier the test application sends its one frame (0xA5) on once it runs.
constexpr uint32_t kAppId = 0x1A5;

// The benchmark's loader image for `kbit_per_s` (125 or 500; 250 is LoaderImage()).
std::string BenchLoaderImage(int kbit_per_s);

// Runs `image` (LoaderImage() when empty) in `folder` (which must exist).
LoaderRun RunLoader(const std::filesystem::path& folder, const Stream& stream,
                    const std::vector<double>& resets, double until, uint32_t flash_from = 0x200,
                    const std::string& image = {});

// The 16-bit sum and the count of the bytes a download of `regions` sends.
uint32_t SumOf(const Image& image, const Regions& regions, uint32_t* count);

}  // namespace loader_test

#endif  // FIRMWARE_LOADER_TESTS_LOADER_RUN_H_
