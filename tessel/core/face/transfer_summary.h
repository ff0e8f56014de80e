// transfer_summary.h: the whole download's payload so far, and the line that tells how it ended,
// which every face shows alike (the terminal on standard error, the windows in the log window).
#ifndef TESSEL_CORE_FACE_TRANSFER_SUMMARY_H_
#define TESSEL_CORE_FACE_TRANSFER_SUMMARY_H_

#include <cstdint>
#include <string>

namespace tessel {

// The payload so far: data bytes sent of all regions' total, and the seconds since it began.
struct Transfer {
  int64_t sent = 0;
  int64_t total = 0;
  double elapsed_s = 0;

  // Whether enough has gone for a rate that is more than the start-up's noise.
  bool HasRate() const;
  // Bytes per second; only when HasRate.
  double Rate() const { return sent / elapsed_s; }
};

// "Wrote 6,208 bytes in 8.5 s (730 B/s)", or, for a download that ended early, "Stopped after
// 2,048 of 6,208 bytes in 3.1 s (660 B/s)".
std::string FormatTransferSummary(const Transfer& transfer);

// 6208 as "6,208".
std::string GroupedDecimal(int64_t value);

}  // namespace tessel

#endif  // TESSEL_CORE_FACE_TRANSFER_SUMMARY_H_
