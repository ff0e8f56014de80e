// data_frame_log.h: the data frames of a download as a bus log (candump log format) shows them:
// how many, the time from the first one's end to the last one's, and what the bus needs for the
// frames after the first (their bits, stuff bits included, and the intermission).
#ifndef BENCH_DATA_FRAME_LOG_H_
#define BENCH_DATA_FRAME_LOG_H_

#include <filesystem>

namespace bench {

struct DataFrameLog {
  int data_frames = 0;
  double data_seconds = 0;  // first to last data frame on the bus
  double bus_seconds = 0;   // the bus time of the data frames after the first
};

// Data frames are those on the boot target's default data identifier, 5; `bus_rate` in bit/s.
DataFrameLog ReadDataFrameLog(const std::filesystem::path& log, double bus_rate);

}  // namespace bench

#endif  // BENCH_DATA_FRAME_LOG_H_
