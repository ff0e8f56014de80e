// slcan_link.h: the adapter's end of the serial line: the host's bytes to commands, the
// adapter's answers and received frames to bytes, and the faults of the line.
//
// Lines from the host end in CR. Each whole line is a command, counted; an empty line is passed
// over, and a line that is no command (garbage, a BEL, an unknown or malformed command) is
// answered with BEL. An adapter that takes only the first command of a burst (what arrives at
// once, as one USB packet) passes the others over without an answer. Commands are executed in
// order: while a close waits for the queued frames, the commands behind it wait too. Received
// frames go to the host as frame lines while the channel is open. Single-threaded.
#ifndef NEXOSIM_ADAPTER_SLCAN_LINK_H_
#define NEXOSIM_ADAPTER_SLCAN_LINK_H_

#include <cstdint>
#include <optional>
#include <string>

#include "nexosim/adapter/slcan_adapter.h"
#include "nexosim/line_device.h"
#include "slcan/slcan_line_splitter.h"

namespace nexosim::adapter {

// What the host is sent before every garbage_every-th line: no answer and no frame.
inline constexpr char kGarbageLine[] = "!garbage\r";

struct SlcanFaults {
  // Answer nothing, and send no frames, after this many commands.
  std::optional<uint64_t> stop_after;
  // Close the port when a command comes after this many.
  std::optional<uint64_t> close_after;
  // A garbage line before every garbage_every-th line to the host (answers and frames).
  std::optional<uint64_t> garbage_every;
  // Execute only the first command of what arrives at once; the rest are lost, unanswered.
  bool first_of_burst = false;
};

class SlcanLink final : public LineDevice {
 public:
  // `adapter` must outlive the link.
  SlcanLink(SlcanAdapter& adapter, const SlcanFaults& faults);

  Verdict Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) override;
  Verdict Idle(std::vector<uint8_t>& out) override;
  // True while O waits for the module to reach normal mode: the answer comes at a wake.
  bool opening() const { return waiting_ && waiting_->kind == slcan::CommandKind::kOpen; }
  std::optional<std::chrono::nanoseconds> WakeWithin() override;

 private:
  Verdict Serve(std::vector<uint8_t>& out);
  // False while the command waits.
  bool Answer(const slcan::Command& command, std::vector<uint8_t>& out);
  void Send(const slcan::Reply& reply, std::vector<uint8_t>& out);

  SlcanAdapter& adapter_;
  const SlcanFaults faults_;
  slcan::LineSplitter splitter_;
  std::optional<slcan::Command> waiting_;
  std::vector<slcan::Reply> received_;
  std::string line_;
  uint64_t commands_ = 0;
  uint64_t lines_sent_ = 0;
  bool silent_ = false;
  bool burst_taken_ = false;  // a command of the bytes that arrived last has been executed
};

}  // namespace nexosim::adapter

#endif  // NEXOSIM_ADAPTER_SLCAN_LINK_H_
