// adapter_bus.h: the CAN module's bus side when the bus is reached through an ASCII serial-line
// CAN adapter (slcan_codec.h); the register model stays the controller's.
//
//   Joining: the bit rate of the bit timing registers at the oscillator frequency. A standard
//   rate is set with its S command, then O opens the channel; each must be answered with CR
//   within the time-out. Any other rate is refused: the join fails, the channel stays closed and
//   one line on standard error names the rate, the registers and the standard rates.
//   Leaving: C, once the frames requested before have gone (the controller sees to that) and
//   every frame in flight is confirmed.
//   Transmission: each frame is one frame command. z, Z or a bare CR confirms it; the first
//   confirmation fixes the adapter's dialect, so that afterwards a confirmation of the other
//   kind counts as an unknown line. Answers come in the order of the commands.
//   Frames in flight: a frame's transmit buffer reads free as soon as the bus has taken it, so
//   that more frames follow while the confirmations travel back over a line with latency. The
//   frames in flight, in order, go in bursts of the oldest `window` frames at most, each burst
//   one write; the next burst goes once every answer to the last is in, and gathers meanwhile.
//   (The window's rule: one burst on its way at a time, `window` frames at most in it, and
//   `window` more in flight behind it.) So at most `window` frames reach the adapter a round
//   trip.
//   Refusals: BEL refuses a frame (the adapter's queue is full or its bus is off). The adapter
//   meets a burst's commands together, so the frames behind a refused one are refused too; they
//   all go again in order with the next burst, once the bus has had the time to carry a frame,
//   kMinReofferDelay at the least. A frame confirmed behind a refused one (a place in the queue
//   came free amid a burst) has gone on the bus before it: that fails the line for good, with
//   one line on standard error. When every offer has been refused for a whole time-out, the bus
//   counts as stalled, and a request to leave takes effect once the answers awaited are in, the
//   frames in flight dropped; a queue that is only full still sends them before the leave. A
//   frame whose answer never comes is never offered again, so no request puts its frame on the
//   bus twice; it stays in flight, and the frames gathered behind it wait.
//   Reception: frame lines, with or without a time stamp, go to the controller's filters from
//   the answer to O (the channel open: the module goes on the bus) until C is sent; a host that
//   reads late gets the first frames in the same read as that answer, and keeps them.
//   Status: the adapter's flags (F) set the module's error counts when a host reads COMSTAT or
//   a count (AskStatus).
//   Lines that are neither an answer awaited nor a frame are counted and passed over. A line
//   that fails (the adapter unplugged, its port closed, a command that cannot be written within
//   the time-out) is lost for good.
//
// Every frame confirmed or received goes to the journal, when there is one. Not thread-safe.
#ifndef TALVEX_ADAPTER_BUS_H_
#define TALVEX_ADAPTER_BUS_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "can/bit_timing.h"
#include "can/can_controller.h"
#include "can/clock.h"
#include "slcan/slcan_line_splitter.h"
#include "talvex/adapter_line.h"
#include "talvex/bus_error_state.h"
#include "talvex/frame_journal.h"

namespace talvex {

inline constexpr std::chrono::milliseconds kMinReofferDelay{1};
// Frames a burst holds: at most, and unless told otherwise.
inline constexpr int kMaxWindow = 32;
inline constexpr int kDefaultWindow = 8;

struct AdapterBusConfig {
  std::string port_name;                 // names the port in messages
  uint64_t osc_hz = can::kDefaultOscHz;  // the module's oscillator
  int time_out_ms = 1000;                // for the answer to each command
  int32_t handle = 0;                    // names the link in the trace (trace.h)
  int window = kDefaultWindow;  // 1 to kMaxWindow; 1: each frame waits for the answer before
};

class AdapterBus final : public can::CanBus {
 public:
  // `line` and `clock` must outlive the bus; `journal` may be null.
  AdapterBus(AdapterLine& line, can::Clock& clock, AdapterBusConfig config,
             std::shared_ptr<FrameJournal> journal);

  // Puts the adapter into a known state: a channel left open closed, time stamps off. False when
  // it does not answer both commands within the time-out (BEL is an answer).
  bool Reset(can::CanController& controller);

  // For a reader that finds a transmit buffer busy: waits at most max_ms until a frame may go
  // (an answer awaited has come, the model's queue has room, a refused frame may be offered
  // again), and offers it.
  void AwaitProgress(can::CanController& controller, int max_ms);

  // For a close past its time-out: waits at most max_ms for the answers awaited, offering
  // nothing.
  void AwaitAnswers(can::CanController& controller, int max_ms);

  // Asks the adapter for its status flags (F) and sets the module's error counts from them
  // (bus_error_state.h), while the channel is open, once the answers awaited are in (for at most
  // the time-out, nothing offered meanwhile); otherwise the counts stay as last told.
  void AskStatus(can::CanController& controller);

  // Offers the next frame when one may go, as Advance does, without reading the line first: for
  // a caller that has just taken in what the line brought.
  void Step(can::CanController& controller, can::Nanos now);

  bool lost() const { return lost_; }
  // Frames taken from their buffers and not yet confirmed (awaiting answers, or refused).
  size_t in_flight() const { return outgoing_.size(); }
  // Frames taken from their buffers that never reached the bus: those in flight, and those
  // dropped when the bus stalled.
  uint64_t unconfirmed() const { return dropped_ + outgoing_.size(); }
  uint64_t unknown_lines() const { return unknown_lines_; }

  bool Join(can::CanController& controller, can::Nanos now) override;
  void Leave(can::CanController& controller) override;
  void Advance(can::CanController& controller, can::Nanos now) override;
  bool DropIfStalled(can::CanController& controller, can::Nanos now) override;
  bool Synchronised() const override { return true; }

 private:
  enum class Answer { kNone, kOk, kError };
  enum class Dialect { kUnknown, kLetter, kBareCr };

  struct Outgoing {
    can::CanFrame frame;
    bool sent = false;  // its answer awaited; else to go with the next burst
  };

  // Sends a command line (CR included); false, the line lost, when it cannot be written.
  bool Send(const std::string& line);
  // Writes bytes to the adapter; false, the line lost, when they cannot be written.
  bool Write(const std::string& bytes);
  // Sends a command line (CR included) and waits for its answer; kNone when none came in time.
  Answer Command(can::CanController& controller, const std::string& line);
  // Takes in what the adapter has sent, waiting at most `timeout` for the first bytes.
  void Poll(can::CanController& controller, can::Nanos timeout);
  void Take(can::CanController& controller, const slcan::Piece& piece);
  void TakeBell(can::CanController& controller);
  void TakeConfirmation(Dialect dialect);
  // The first frame in flight whose answer is awaited; null when none is.
  Outgoing* Awaited();
  // When Step can go on without an answer coming first: now or later; none when only an answer
  // can, or nothing is to be done.
  std::optional<can::Nanos> NextChance(const can::CanController& controller, can::Nanos now) const;
  // Sends the oldest frames in flight, a window's worth at most, as one burst; none is awaited.
  void SendBurst();
  // The frames in flight are given up, the bus having stalled.
  void Drop();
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
  Dialect dialect_ = Dialect::kUnknown;
  bool opening_ = false;        // the command waiting is O
  bool asking_status_ = false;  // the command waiting is F
  ErrorCounts error_counts_;
  bool channel_open_ = false;  // O answered, C not sent since: frames are the module's

  std::deque<Outgoing> outgoing_;  // in flight, oldest first
  int awaited_ = 0;                // of them, those whose answers are still to come
  // A leave waits for the answers awaited, then drops the frames in flight: the bus stalled.
  bool drop_pending_ = false;
  // Since when every frame offered has been refused; unset once one is confirmed.
  std::optional<can::Nanos> refused_since_;
  can::Nanos reoffer_at_{0};
  bool lost_ = false;
  uint64_t unknown_lines_ = 0;
  uint64_t dropped_ = 0;  // frames in flight given up, the bus having stalled
};

}  // namespace talvex

#endif  // TALVEX_ADAPTER_BUS_H_
