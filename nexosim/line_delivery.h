// line_delivery.h: how the bytes of the line reach the device: as the line brought them.
//
// The link loop may wake late (a loaded machine), with many bytes due meanwhile. Handed over
// together at the loop's time, they would reach the device as a burst the line never carried:
// an adapter would meet a dozen frame commands at once and refuse those its queue has no room
// for. So each group of bytes due at one time goes in a call of its own, with the device's clock
// held at that time.
#ifndef NEXOSIM_LINE_DELIVERY_H_
#define NEXOSIM_LINE_DELIVERY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "nexosim/faulty_line.h"
#include "nexosim/line_clock.h"
#include "nexosim/line_device.h"

namespace nexosim {

struct Delivery {
  std::optional<FaultyLine::Clock::time_point> last_due;  // of the last bytes handed over
  LineDevice::Verdict verdict = LineDevice::Verdict::kServe;
};

// Hands `device` the bytes of `line` due by `now`, oldest first, with `clock` held at their due
// time, appending its answers to `answers`; stops after a verdict to close the port. The clock
// reads the system's time again afterwards.
Delivery DeliverDue(FaultyLine& line, FaultyLine::Clock::time_point now, LineDevice& device,
                    LineClock& clock, std::vector<uint8_t>& answers);

}  // namespace nexosim

#endif  // NEXOSIM_LINE_DELIVERY_H_
