// transfer_line.h: the terminal face's progress line of the whole download, and its summary.
#ifndef TESSEL_TERM_TRANSFER_LINE_H_
#define TESSEL_TERM_TRANSFER_LINE_H_

#include <cstdint>
#include <string>

namespace tessel {

// The payload so far: data bytes sent of all regions' total, and the seconds since it began.
struct Transfer {
  int64_t sent = 0;
  int64_t total = 0;
  double elapsed_s = 0;
};

// "[####......]  42%  2,608 of 6,208 B  730 B/s  0:03 elapsed  0:05 left", shorter than
// `columns` (so that the terminal never wraps it): the bar fills what the fields leave, and on
// a narrow terminal the bar goes first, then the fields from the right. The rate and the time
// left read "--" until there is a rate to tell.
std::string FormatTransferLine(const Transfer& transfer, int columns);

// The line that stays: "Wrote 6,208 bytes in 8.5 s (730 B/s)", or, for a download that ended
// early, "Stopped after 2,048 of 6,208 bytes in 3.1 s (660 B/s)".
std::string FormatTransferSummary(const Transfer& transfer);

// 6208 as "6,208".
std::string GroupedDecimal(int64_t value);

}  // namespace tessel

#endif  // TESSEL_TERM_TRANSFER_LINE_H_
