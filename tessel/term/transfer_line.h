// transfer_line.h: the terminal face's progress line of the whole download.
#ifndef TESSEL_TERM_TRANSFER_LINE_H_
#define TESSEL_TERM_TRANSFER_LINE_H_

#include <string>

#include "tessel/core/face/transfer_summary.h"

namespace tessel {

// "[####......]  42%  2,608 of 6,208 B  730 B/s  0:03 elapsed  0:05 left", shorter than
// `columns` (so that the terminal never wraps it): the bar fills what the fields leave, and on
// a narrow terminal the bar goes first, then the fields from the right. The rate and the time
// left read "--" until there is a rate to tell.
std::string FormatTransferLine(const Transfer& transfer, int columns);

}  // namespace tessel

#endif  // TESSEL_TERM_TRANSFER_LINE_H_
