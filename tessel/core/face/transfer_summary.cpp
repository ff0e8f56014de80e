#include "tessel/core/face/transfer_summary.h"

#include <cmath>
#include <cstdio>

namespace tessel {
namespace {

// Below this, a rate would be mostly the start-up's noise.
constexpr double kLeastSecondsForARate = 0.2;

}  // namespace

bool Transfer::HasRate() const { return sent > 0 && elapsed_s >= kLeastSecondsForARate; }

std::string GroupedDecimal(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return value < 0 ? "-" + digits : digits;
}

std::string FormatTransferSummary(const Transfer& t) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", t.elapsed_s);
  std::string line = t.sent == t.total ? "Wrote " + GroupedDecimal(t.sent) + " bytes"
                                       : "Stopped after " + GroupedDecimal(t.sent) + " of " +
                                             GroupedDecimal(t.total) + " bytes";
  line += " in " + std::string(time);
  if (t.HasRate()) line += " (" + GroupedDecimal(std::llround(t.Rate())) + " B/s)";
  return line;
}

}  // namespace tessel
