/*
 * Builds the text of a transfer's progress line, fitted to a terminal's width. FormatTransferLine
 * makes all the fields first, then tries them from the full set down to none, each time behind a
 * bar and then behind a bare percentage, and returns the first line that fits. No state is kept
 * between calls.
 */
#include "tessel/term/transfer_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tessel/core/face/progress_share.h"
#include "tessel/term/progress_bar.h"

namespace tessel {
namespace {

constexpr int kLeastBarCells = 10;
constexpr int kMostBarCells = 40;
// FormatProgressBar's brackets and its " 100%".
constexpr int kBarFrame = 7;

std::string ClockText(double seconds) {
  // Rounded before it is split, so 59.6 s reads 1:00 and not 0:60.
  const int64_t s = std::llround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

double Share(const Transfer& t) {
  return ProgressShare(0, static_cast<float>(t.total), static_cast<float>(t.sent));
}

std::string Percent(const Transfer& t) {
  char text[8];
  // Cut, not rounded: a share of 0.999 still reads 99%.
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(Share(t) * 100));
  return text;
}

}  // namespace

std::string FormatTransferLine(const Transfer& t, int columns) {
  // One column short: a line that fills the last column makes some terminals wrap.
  const int room = columns - 1;
  const bool rate = t.HasRate();
  // In the order they are given up on a narrow terminal, last first.
  const std::vector<std::string> fields = {
      GroupedDecimal(t.sent) + " of " + GroupedDecimal(t.total) + " B",
      (rate ? GroupedDecimal(std::llround(t.Rate())) : "--") + " B/s",
      (rate ? ClockText((t.total - t.sent) / t.Rate()) : "--:--") + " left",
      ClockText(t.elapsed_s) + " elapsed",
  };
  // The test compares before it decrements, so the body sees 4, 3, 2, 1, 0 although the type is
  // unsigned.
  for (size_t kept = fields.size() + 1; kept-- > 0;) {
    std::string tail;
    for (size_t i = 0; i < kept; ++i) tail += "  " + fields[i];
    // At 80 columns a tail of 52 characters leaves 79 - 7 - 52 = 20 cells.
    const int cells = std::min(kMostBarCells, room - kBarFrame - static_cast<int>(tail.size()));
    if (cells >= kLeastBarCells) {
      return FormatProgressBar(0, static_cast<float>(t.total), static_cast<float>(t.sent), cells) +
             tail;
    }
    const std::string bare = Percent(t) + tail;
    if (static_cast<int>(bare.size()) <= room) return bare;
  }
  return Percent(t).substr(0, room > 0 ? room : 0);
}

}  // namespace tessel
