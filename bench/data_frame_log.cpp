#include "bench/data_frame_log.h"

#include <cstdlib>
#include <string>

#include "can/can_frame.h"
#include "can/frame_bits.h"
#include "tests/support/bus_files.h"

namespace bench {
namespace {

constexpr uint32_t kDataFrameId = 5;  // the default boot data identifier

// The extended frame of a log line "00000005#0102...", or std::nullopt for a standard one.
std::optional<can::CanFrame> ExtendedFrame(const std::string& logged) {
  char id[9] = {};
  if (logged.size() < 9 || logged[8] != '#') return std::nullopt;
  logged.copy(id, 8);
  can::CanFrame frame{static_cast<uint32_t>(std::strtoul(id, nullptr, 16)), true, false, 0, {}};
  for (size_t at = 9; at + 1 < logged.size() && frame.length < 8; at += 2) {
    frame.data[frame.length++] =
        static_cast<uint8_t>(std::stoul(logged.substr(at, 2), nullptr, 16));
  }
  return frame;
}

}  // namespace

DataFrameLog ReadDataFrameLog(const std::filesystem::path& log, double bus_rate,
                              std::optional<uint32_t> verdict_id) {
  DataFrameLog result;
  std::optional<int64_t> first, last;
  int64_t bits = 0;
  for (const test_support::LoggedLine& line :
       test_support::ParseCandumpLog(test_support::ReadFile(log))) {
    const std::optional<can::CanFrame> frame = ExtendedFrame(line.frame);
    if (!frame) continue;
    if (first && !result.verdict && verdict_id && frame->id == *verdict_id) {
      result.verdict.emplace(frame->data.begin(), frame->data.begin() + frame->length);
      result.verdict_seconds = static_cast<double>(line.micros - *first) / 1e6;
    }
    if (frame->id != kDataFrameId) continue;
    ++result.data_frames;
    if (first) bits += can::FrameBitCount(*frame) + can::kIntermissionBits;
    if (!first) first = line.micros;
    last = line.micros;
  }
  if (first) result.data_seconds = static_cast<double>(*last - *first) / 1e6;
  result.bus_seconds = static_cast<double>(bits) / bus_rate;
  return result;
}

}  // namespace bench
