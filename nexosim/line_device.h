// line_device.h: what serves the device's end of the serial line, as the link loop drives it.
//
// The interface device's wire protocol (DeviceLink) and the serial-line CAN adapter
// (adapter::SlcanLink) both take the host's bytes and give back the bytes to send; the loop
// moves them through the two directions of the line. Single-threaded.
#ifndef NEXOSIM_LINE_DEVICE_H_
#define NEXOSIM_LINE_DEVICE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nexosim {

class LineDevice {
 public:
  enum class Verdict { kServe, kClosePort };

  virtual ~LineDevice() = default;

  // Takes bytes from the host; appends to `out` the bytes to send back.
  virtual Verdict Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) = 0;

  // Called whenever no bytes from the host are on their way, and once the time WakeWithin()
  // asked for has come, bytes on their way or not; appends to `out` what the device sends of
  // its own accord.
  virtual Verdict Idle(std::vector<uint8_t>& out) = 0;

  // How soon Idle() wants to be called even if the host sends nothing; none: not before the
  // host sends.
  virtual std::optional<std::chrono::nanoseconds> WakeWithin() { return std::nullopt; }

  // True while bytes from the host make no whole request (yet), so that a pause in them is a
  // stall. A device that waits for the rest of its input however long it takes keeps false.
  virtual bool unframed() const { return false; }

  // Called when no byte has come for the stall gap (talvex/line_gap.h) while unframed().
  virtual Verdict Stalled(std::vector<uint8_t>& out) { return Idle(out); }
};

}  // namespace nexosim

#endif  // NEXOSIM_LINE_DEVICE_H_
