#include "talvex/tx_window.h"

#include <algorithm>

namespace talvex {

void TxWindow::Push(const can::CanFrame& frame, can::Nanos now) {
  frames_.push_back({frame, now});
  if (frames_.size() >= static_cast<size_t>(capacity_)) draining_ = true;
}

size_t TxWindow::to_drain() const {
  if (has_room()) return 0;
  const size_t half = static_cast<size_t>(capacity_) / 2;
  return frames_.size() > half ? frames_.size() - half : 0;
}

bool TxWindow::Confirm(const can::CanFrame& echo, can::Nanos now) {
  if (frames_.empty() || !(frames_.front().frame == echo)) return false;
  frames_.pop_front();
  last_echo_at_ = now;
  if (frames_.size() <= static_cast<size_t>(capacity_) / 2) draining_ = false;
  return true;
}

bool TxWindow::Overdue(can::Nanos now, can::Nanos time_out) const {
  if (frames_.empty()) return false;
  return now - std::max(frames_.front().taken_at, last_echo_at_) >= time_out;
}

}  // namespace talvex
