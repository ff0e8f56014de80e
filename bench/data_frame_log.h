// data_frame_log.h: the data frames of a download as a bus log (candump log format) shows them:
// how many, the time from the first one's end to the last one's, and what the bus needs for the
// frames after the first (their bits, stuff bits included, and the intermission); and, for a
// target that answers, its verdict frame and when it came.
#ifndef BENCH_DATA_FRAME_LOG_H_
#define BENCH_DATA_FRAME_LOG_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace bench {

struct DataFrameLog {
  int data_frames = 0;
  double data_seconds = 0;  // first to last data frame on the bus
  double bus_seconds = 0;   // the bus time of the data frames after the first
  // The first frame on the verdict identifier after the first data frame, when one was asked
  // for and came: its bytes, and the time from the first data frame's end to its end.
  std::optional<std::vector<uint8_t>> verdict;
  double verdict_seconds = 0;
};

// Data frames are those on the boot target's default data identifier, 5; `bus_rate` in bit/s;
// `verdict_id` an extended identifier.
DataFrameLog ReadDataFrameLog(const std::filesystem::path& log, double bus_rate,
                              std::optional<uint32_t> verdict_id = std::nullopt);

}  // namespace bench

#endif  // BENCH_DATA_FRAME_LOG_H_
