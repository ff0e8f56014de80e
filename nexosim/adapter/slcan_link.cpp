/*
 * Feeds the host's lines to the adapter one by one and turns its replies into bytes, applying the
 * configured faults on the way. Receive and Idle both end in Serve, which sends received frames
 * first, then retries a command held up by a close, and only then takes new lines. Command count
 * and silence last from call to call.
 */
#include "nexosim/adapter/slcan_link.h"

#include <string_view>
#include <utility>

namespace nexosim::adapter {

using slcan::Command;
using slcan::Piece;
using slcan::PieceKind;
using slcan::Reply;
using slcan::ReplyKind;

SlcanLink::SlcanLink(SlcanAdapter& adapter, const SlcanFaults& faults)
    : adapter_(adapter), faults_(faults) {}

LineDevice::Verdict SlcanLink::Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  splitter_.Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  burst_taken_ = false;
  return Serve(out);
}

LineDevice::Verdict SlcanLink::Idle(std::vector<uint8_t>& out) { return Serve(out); }

std::optional<std::chrono::nanoseconds> SlcanLink::WakeWithin() { return adapter_.ServiceWithin(); }

LineDevice::Verdict SlcanLink::Serve(std::vector<uint8_t>& out) {
  received_.clear();
  adapter_.Service(received_);
  if (!silent_) {
    for (const Reply& frame : received_) Send(frame, out);
  }
  if (waiting_) {
    // Still waiting: the lines behind stay in the splitter, which keeps their order.
    if (!Answer(*waiting_, out)) return Verdict::kServe;
    waiting_.reset();
  }
  while (const std::optional<Piece> piece = splitter_.Next()) {
    if (piece->kind == PieceKind::kLine && piece->text.empty()) continue;
    ++commands_;
    if (faults_.close_after && commands_ > *faults_.close_after) return Verdict::kClosePort;
    // Silence is permanent, yet commands are still counted, so close_after can still end the port.
    if (faults_.stop_after && commands_ > *faults_.stop_after) silent_ = true;
    if (silent_) continue;
    // The exchange returns the old value: false for a burst's first command, true for the rest.
    // Only Receive resets it.
    if (faults_.first_of_burst && std::exchange(burst_taken_, true)) continue;
    const std::optional<Command> command =
        piece->kind == PieceKind::kLine ? slcan::ParseCommand(piece->text) : std::nullopt;
    if (!command) {
      Reply error;
      error.kind = ReplyKind::kError;
      Send(error, out);
    } else if (!Answer(*command, out)) {
      waiting_ = command;
      break;
    }
  }
  return Verdict::kServe;
}

bool SlcanLink::Answer(const Command& command, std::vector<uint8_t>& out) {
  const std::optional<Reply> reply = adapter_.Execute(command);
  if (!reply) return false;
  Send(*reply, out);
  return true;
}

void SlcanLink::Send(const Reply& reply, std::vector<uint8_t>& out) {
  line_.clear();
  if (faults_.garbage_every && ++lines_sent_ % *faults_.garbage_every == 0) line_ = kGarbageLine;
  slcan::AppendReply(reply, line_);
  out.insert(out.end(), line_.begin(), line_.end());
}

}  // namespace nexosim::adapter
