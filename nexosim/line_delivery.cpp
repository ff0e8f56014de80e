#include "nexosim/line_delivery.h"

namespace nexosim {

Delivery DeliverDue(FaultyLine& line, FaultyLine::Clock::time_point now, LineDevice& device,
                    LineClock& clock, std::vector<uint8_t>& answers) {
  Delivery delivery;
  std::vector<uint8_t> bytes;
  for (std::optional<FaultyLine::Clock::time_point> due; (due = line.NextDue()) && *due <= now;) {
    bytes.clear();
    line.PopDue(*due, bytes);
    delivery.last_due = due;
    clock.HoldAt(*due);
    if (device.Receive(bytes, answers) == LineDevice::Verdict::kClosePort) {
      delivery.verdict = LineDevice::Verdict::kClosePort;
      break;
    }
  }
  clock.Release();
  return delivery;
}

}  // namespace nexosim
