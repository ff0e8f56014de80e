#include "tests/faults/fault_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Frame;

constexpr milliseconds kStartBound{10000};
constexpr milliseconds kEscWindow{3000};  // a whole download takes about this long unloaded
// Longer than the longest frame: 8 data bytes, extended, stuffed, 160 bits at 250 kbit/s.
constexpr double kFrameMs = 1;
constexpr const char* kAborted = "Operation aborted...";

// nexosim stamps its frame log with the wall-clock time at its start plus the steady time since,
// so that a wall clock being slewed cannot move a stamp; a moment of this run is measured alike,
// from a start taken just before nexosim's.
class BusClock {
 public:
  double NowMs() const {
    return wall_start_ms_ + std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - steady_start_)
                                .count();
  }

 private:
  double wall_start_ms_ =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::chrono::steady_clock::time_point steady_start_ = std::chrono::steady_clock::now();
};

// Wall-clock milliseconds, as files are stamped when they change.
int64_t NowMs() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// When `path` last changed, in wall-clock milliseconds; -1 when it does not exist.
int64_t ChangedMs(const fs::path& path) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return -1;
  return int64_t{s.st_mtim.tv_sec} * 1000 + s.st_mtim.tv_nsec / 1000000;
}

bool IsPrefix(const std::vector<Frame>& frames, const std::vector<Frame>& of) {
  return frames.size() <= of.size() && std::equal(frames.begin(), frames.end(), of.begin());
}

bool HasEndCommand(const std::vector<Frame>& frames) {
  return std::any_of(frames.begin(), frames.end(), [](const Frame& f) {
    return f.id == test_support::kControlId && f.data.size() == 8 &&
           f.data[5] == test_support::kEndCommand;
  });
}

RunResult Judge(const Download& download, int status, double abort_seen_ms, int verdict,
                int64_t ended_ms, const fs::path& work) {
  std::vector<double> times;
  const std::vector<Frame> frames =
      test_support::ParseCandump(test_support::ReadFile(work / "bus.log"), &times);
  if (!IsPrefix(frames, download.expected)) {
    return {Outcome::kFrameTwice, -1, "the frame log leaves the expected sequence"};
  }
  switch (status) {
    case 0: {
      const bool exact =
          verdict == 0 && frames == download.expected &&
          test_support::ParseIntelHex(test_support::ReadFile(work / "image.hex")) == download.sent;
      if (exact) return {Outcome::kComplete, -1, ""};
      return {Outcome::kWrongComplete, -1, "nexosim verdict " + std::to_string(verdict)};
    }
    case 1: {
      const int64_t last = ChangedMs(work / "exec.log");
      const int64_t gap = ended_ms - last;
      if (last >= 0 && gap <= kFailureBoundMs + kFailureSlackMs) {
        return {Outcome::kFailure, gap, ""};
      }
      return {Outcome::kOther, gap,
              "error path " + std::to_string(gap) + " ms after the last answer"};
    }
    case 2:    // stopped by the user
    case 5: {  // stopped by the watchdog
      if (HasEndCommand(frames)) return {Outcome::kOther, -1, "an end command before an abort"};
      if (abort_seen_ms < 0)
        return {Outcome::kOther, -1, "an abort without \"Operation aborted...\""};
      // The frame on the wire at the abort cannot be withdrawn; none may start after it.
      int after = 0;
      for (double t : times) after += t * 1000 > abort_seen_ms;
      if (after > 1 || (after == 1 && times.back() * 1000 > abort_seen_ms + kFrameMs)) {
        return {Outcome::kOther, -1, std::to_string(after) + " frames after the abort"};
      }
      return {Outcome::kAbort, -1, ""};
    }
    default:
      return {Outcome::kOther, -1, "exit status " + std::to_string(status)};
  }
}

}  // namespace

Download PrepareDownload(const fs::path& folder, uint32_t image_bytes) {
  Download download;
  download.program = folder / "program";
  fs::create_directories(download.program);
  test_support::CopyPrograms(download.program);
  const std::vector<test_support::Region> regions = {{0, image_bytes, 8, 1024}};
  std::ofstream(download.program / "tessel.INI") << test_support::SettingsText(regions, "");
  std::mt19937 random(2026);
  test_support::Image image;
  for (uint32_t a = 0; a < image_bytes; ++a) image[a] = static_cast<uint8_t>(random());
  download.hex = folder / "image.hex";
  std::ofstream(download.hex, std::ios::binary) << test_support::IntelHex(image);
  download.expected = test_support::ExpectedFrames(image, regions, &download.sent);
  return download;
}

RunResult RunOne(const Download& download, const Fault& fault, uint32_t seed,
                 const fs::path& work) {
  std::mt19937 random(seed);
  std::vector<std::string> sim_args = test_support::NexosimCommand(work);
  for (const std::string& option : {std::string("--seed"), std::to_string(seed),
                                    std::string("--exec-log"), (work / "exec.log").string()}) {
    sim_args.push_back(option);
  }
  for (std::string& option : fault.options(random)) sim_args.push_back(std::move(option));
  const BusClock bus_clock;
  ChildProcess sim(ChildOptions{sim_args, {}, false});
  const std::string port = test_support::NexosimPort(sim, kStartBound);
  if (port.empty()) return {Outcome::kOther, -1, "nexosim did not start"};

  const auto started = std::chrono::steady_clock::now();
  ChildProcess tessel(test_support::TesselOptions(download.program, port, {download.hex.string()},
                                                  work, fault.esc));
  const auto deadline = started + kRunBound;
  if (fault.esc) {
    std::this_thread::sleep_for(
        milliseconds(std::uniform_int_distribution<int64_t>(0, kEscWindow.count())(random)));
    tessel.Type("\x1b");
  }
  const auto left = [&] {
    return std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  tessel.ReadUntil([](const std::string& t) { return t.find(kAborted) != std::string::npos; },
                   left());
  const double abort_seen_ms =
      tessel.output().find(kAborted) != std::string::npos ? bus_clock.NowMs() : -1;
  const int status = tessel.Wait(std::max(left(), milliseconds(1)));
  const int64_t ended_ms = NowMs();
  const int64_t took_ms =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started).count();
  const int verdict = sim.Wait(kStartBound);
  if (tessel.timed_out()) return {Outcome::kHung, -1, "tessel still running", took_ms};
  RunResult result = Judge(download, status, abort_seen_ms, verdict, ended_ms, work);
  result.took_ms = took_ms;
  return result;
}

}  // namespace faults
