// adapter_bus.h: the CAN module's bus side when the bus is reached through an ASCII serial-line
// CAN adapter (slcan_codec.h); the register model stays the controller's.
//
//   Joining: the bit rate of the bit timing registers at the oscillator frequency. A standard
//   rate is set with its S command, then O opens the channel; each must be answered with CR
//   within the time-out. Any other rate is refused: the join fails, the channel stays closed and
//   one line on standard error names the rate, the registers and the standard rates.
//   Leaving: C, once the frames requested before have gone (the controller sees to that).
//   Transmission: one frame at a time, as one frame command. z, Z or a bare CR confirms it and
//   its request clears; the first confirmation fixes the adapter's dialect, so that afterwards a
//   confirmation of the other kind counts as an unknown line. BEL refuses it (the adapter's
//   queue is full or its bus is off): the request stays set and the frame is offered again
//   once the bus has had the time to carry that frame, kMinReofferDelay at the least. When every
//   offer has been refused for a whole time-out, the bus counts as stalled, and a request to
//   leave takes effect at once; a queue that is only full still sends the frames requested
//   before the leave. A frame whose answer never comes is never offered again, so no request
//   puts its frame on the bus twice.
//   Reception: frame lines, with or without a time stamp, go to the controller's filters while
//   it is on the bus.
//   Lines that are neither an answer awaited nor a frame are counted and passed over. A line
//   that fails (the adapter unplugged, its port closed, a command that cannot be written within
//   the time-out) is lost for good.
//
// Every frame confirmed or received goes to the journal, when there is one. Not thread-safe.
#ifndef TALVEX_ADAPTER_BUS_H_
#define TALVEX_ADAPTER_BUS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "can/bit_timing.h"
#include "can/can_controller.h"
#include "can/clock.h"
#include "slcan/slcan_line_splitter.h"
#include "talvex/adapter_line.h"
#include "talvex/frame_journal.h"

namespace talvex {

inline constexpr std::chrono::milliseconds kMinReofferDelay{1};

struct AdapterBusConfig {
  std::string port_name;                 // names the port in messages
  uint64_t osc_hz = can::kDefaultOscHz;  // the module's oscillator
  int time_out_ms = 1000;                // for the answer to each command
  int32_t handle = 0;                    // names the link in the trace (trace.h)
};

class AdapterBus final : public can::CanBus {
 public:
  // `line` and `clock` must outlive the bus; `journal` may be null.
  AdapterBus(AdapterLine& line, can::Clock& clock, AdapterBusConfig config,
             std::shared_ptr<FrameJournal> journal);

  // Puts the adapter into a known state: a channel left open closed, time stamps off. False when
  // it does not answer both commands within the time-out (BEL is an answer).
  bool Reset(can::CanController& controller);

  // For a reader that finds a transmit buffer busy: waits at most max_ms for the adapter to
  // answer the frame on its way, or for the time to offer a refused frame again.
  void AwaitProgress(can::CanController& controller, int max_ms);

  // Offers the next frame when one may go, as Advance does, without reading the line first: for
  // a caller that has just taken in what the line brought.
  void Step(can::CanController& controller, can::Nanos now);

  bool lost() const { return lost_; }
  uint64_t unknown_lines() const { return unknown_lines_; }

  bool Join(can::CanController& controller, can::Nanos now) override;
  void Leave(can::CanController& controller) override;
  void Advance(can::CanController& controller, can::Nanos now) override;
  bool DropIfStalled(can::CanController& controller, can::Nanos now) override;

 private:
  enum class Answer { kNone, kOk, kError };
  enum class Dialect { kUnknown, kLetter, kBareCr };

  // Sends a command line (CR included); false, the line lost, when it cannot be written.
  bool Send(const std::string& line);
  // Sends a command line (CR included) and waits for its answer; kNone when none came in time.
  Answer Command(can::CanController& controller, const std::string& line);
  // Takes in what the adapter has sent, waiting at most timeout_ms for the first bytes.
  void Poll(can::CanController& controller, int timeout_ms);
  void Take(can::CanController& controller, const slcan::Piece& piece);
  void TakeBell(can::CanController& controller);
  void TakeConfirmation(can::CanController& controller, Dialect dialect);
  void Offer(can::CanController& controller, int buffer);
  void Journal(const can::CanFrame& frame);
  void TellRefusedRate(const can::CanController& controller, uint64_t rate) const;

  AdapterLine& line_;
  can::Clock& clock_;
  AdapterBusConfig config_;
  std::shared_ptr<FrameJournal> journal_;

  slcan::LineSplitter splitter_;
  std::string received_;
  bool command_waiting_ = false;
  Answer answer_ = Answer::kNone;
  std::optional<can::CanFrame> sending_;  // offered, its answer still to come
  Dialect dialect_ = Dialect::kUnknown;
  // Since when every frame offered has been refused; unset once one is confirmed.
  std::optional<can::Nanos> refused_since_;
  can::Nanos reoffer_at_{0};
  bool lost_ = false;
  uint64_t unknown_lines_ = 0;
};

}  // namespace talvex

#endif  // TALVEX_ADAPTER_BUS_H_
