#include "talvex/tx_window.h"

#include <algorithm>

namespace talvex {

void TxWindow::Push(const can::CanFrame& frame, can::Nanos now) {
  frames_.push_back({frame, now});
}

bool TxWindow::Confirm(const can::CanFrame& echo, can::Nanos now) {
  if (frames_.empty() || !(frames_.front().frame == echo)) return false;
  frames_.pop_front();
  last_echo_at_ = now;
  return true;
}

bool TxWindow::Overdue(can::Nanos now, can::Nanos time_out) const {
  if (frames_.empty()) return false;
  return now - std::max(frames_.front().taken_at, last_echo_at_) >= time_out;
}

}  // namespace talvex
