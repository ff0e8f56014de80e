#include "talvex/adapter_bus.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "serial/deadline.h"
#include "slcan/slcan_codec.h"
#include "talvex/bus_error_state.h"
#include "talvex/trace.h"

namespace talvex {

using can::CanController;
using can::CanFrame;
using can::Nanos;

namespace {

std::string CommandLine(const slcan::Command& command) {
  std::string line;
  slcan::AppendCommand(command, line);
  return line;
}

std::string CommandLine(slcan::CommandKind kind) {
  slcan::Command command;
  command.kind = kind;
  return CommandLine(command);
}

// One trace line for what the adapter sent, named as the bus took it.
void TracePiece(int32_t handle, const slcan::Piece& piece,
                const std::optional<slcan::Reply>& reply) {
  if (!TraceEnabled()) return;
  if (piece.kind == slcan::PieceKind::kBell) return TraceAdapterReceived(handle, "answer", "BEL");
  if (piece.kind == slcan::PieceKind::kGarbage) return TraceAdapterReceived(handle, "garbage", {});
  if (!reply) return TraceAdapterReceived(handle, "unknown", piece.text);
  switch (reply->kind) {
    case slcan::ReplyKind::kOk:
      return TraceAdapterReceived(handle, "answer", "CR");
    case slcan::ReplyKind::kSent:
      return TraceAdapterReceived(handle, "answer", piece.text);
    case slcan::ReplyKind::kFrame:
      return TraceAdapterReceived(handle, "frame", piece.text);
    default:
      return TraceAdapterReceived(handle, "unknown", piece.text);
  }
}

}  // namespace

AdapterBus::AdapterBus(AdapterLine& line, can::Clock& clock, AdapterBusConfig config,
                       std::shared_ptr<FrameJournal> journal)
    : line_(line), clock_(clock), config_(std::move(config)), journal_(std::move(journal)) {}

bool AdapterBus::Reset(CanController& controller) {
  slcan::Command timestamps_off;
  timestamps_off.kind = slcan::CommandKind::kTimestamps;
  timestamps_off.timestamps = false;
  channel_open_ = false;
  return Command(controller, CommandLine(slcan::CommandKind::kClose)) != Answer::kNone &&
         Command(controller, CommandLine(timestamps_off)) != Answer::kNone;
}

bool AdapterBus::Join(CanController& controller, Nanos) {
  const uint64_t rate = controller.timing().BitRate(config_.osc_hz);
  const std::optional<uint8_t> code = rate <= std::numeric_limits<uint32_t>::max()
                                          ? slcan::RateCode(static_cast<uint32_t>(rate))
                                          : std::nullopt;
  if (!code) {
    TellRefusedRate(controller, rate);
    return false;
  }
  slcan::Command set_rate;
  set_rate.kind = slcan::CommandKind::kSetRate;
  set_rate.rate_code = *code;
  if (Command(controller, CommandLine(set_rate)) != Answer::kOk) return false;
  opening_ = true;
  const Answer opened = Command(controller, CommandLine(slcan::CommandKind::kOpen));
  opening_ = false;
  if (opened != Answer::kOk) return false;
  refused_since_.reset();
  return true;
}

void AdapterBus::Leave(CanController& controller) {
  channel_open_ = false;
  // BEL (a channel already closed) is as good as CR here: either way the channel is closed.
  Command(controller, CommandLine(slcan::CommandKind::kClose));
  refused_since_.reset();
}

void AdapterBus::Advance(CanController& controller, Nanos now) {
  Poll(controller, Nanos(0));
  Step(controller, now);
}

void AdapterBus::Step(CanController& controller, Nanos now) {
  if (lost_ || !controller.on_bus()) return;
  if (drop_pending_) {
    if (awaited_ > 0) return;
    Drop();
    controller.LeaveStalled();
    return;
  }
  // The next burst gathers while the last one's answers are on their way.
  while (static_cast<int>(outgoing_.size()) < 2 * config_.window) {
    const std::optional<CanController::TxContender> next = controller.NextTx(now);
    if (!next) break;
    outgoing_.push_back({controller.StartTx(next->buffer), false});
    controller.TxDone();
  }
  if (outgoing_.empty()) {
    controller.FinishLeaving();
    return;
  }
  if (const std::optional<Nanos> chance = NextChance(controller, now); chance && *chance <= now) {
    SendBurst();
  }
}

std::optional<Nanos> AdapterBus::NextChance(const CanController& controller, Nanos now) const {
  if (lost_ || !controller.on_bus() || awaited_ > 0) return std::nullopt;
  if (drop_pending_ || (outgoing_.empty() && (controller.NextTx(now) || controller.leaving()))) {
    return now;
  }
  if (outgoing_.empty()) return std::nullopt;
  return refused_since_ ? reoffer_at_ : now;
}

bool AdapterBus::DropIfStalled(CanController&, Nanos now) {
  if (!refused_since_ || now - *refused_since_ < std::chrono::milliseconds(config_.time_out_ms)) {
    return false;
  }
  if (awaited_ == 0) {
    Drop();
    return true;
  }
  // The answers awaited come first: a confirmation among them would show the bus going again.
  drop_pending_ = true;
  return false;
}

void AdapterBus::Drop() {
  dropped_ += outgoing_.size();
  outgoing_.clear();
  drop_pending_ = false;
}

void AdapterBus::AwaitProgress(CanController& controller, int max_ms) {
  const serial::Deadline deadline(max_ms);
  while (!lost_) {
    const Nanos now = clock_.Now();
    const std::optional<Nanos> chance = NextChance(controller, now);
    if ((chance && *chance <= now) || (!chance && awaited_ == 0) || deadline.Passed()) break;
    // Until a whole answer is in, or the time comes: an answer arriving a byte at a time, as
    // over a slow line, would otherwise send the reader round again for every byte.
    Nanos wait = std::chrono::milliseconds(deadline.RemainingMs());
    if (chance) wait = std::min(wait, *chance - now);
    Poll(controller, wait);
  }
  Step(controller, clock_.Now());
}

void AdapterBus::AwaitAnswers(CanController& controller, int max_ms) {
  const serial::Deadline deadline(max_ms);
  while (awaited_ > 0 && !lost_ && !deadline.Passed()) {
    Poll(controller, std::chrono::milliseconds(deadline.RemainingMs()));
  }
}

bool AdapterBus::Send(const std::string& line) {
  TraceAdapterSent(config_.handle, std::string_view(line).substr(0, line.size() - 1));
  return Write(line);
}

bool AdapterBus::Write(const std::string& bytes) {
  if (line_.Write(bytes, config_.time_out_ms) == serial::IoStatus::kOk) return true;
  lost_ = true;
  return false;
}

AdapterBus::Answer AdapterBus::Command(CanController& controller, const std::string& line) {
  if (lost_ || !Send(line)) return Answer::kNone;
  command_waiting_ = true;
  answer_ = Answer::kNone;
  const serial::Deadline deadline(config_.time_out_ms);
  do {
    Poll(controller, std::chrono::milliseconds(deadline.RemainingMs()));
  } while (command_waiting_ && !lost_ && !deadline.Passed());
  command_waiting_ = false;
  return answer_;
}

void AdapterBus::Poll(CanController& controller, Nanos timeout) {
  if (lost_) return;
  received_.clear();
  const serial::IoStatus status =
      line_.Read(received_, std::chrono::ceil<std::chrono::microseconds>(timeout));
  splitter_.Append(received_);
  while (const auto piece = splitter_.Next()) Take(controller, *piece);
  if (status == serial::IoStatus::kLost) lost_ = true;
}

void AdapterBus::Take(CanController& controller, const slcan::Piece& piece) {
  const std::optional<slcan::Reply> reply =
      piece.kind == slcan::PieceKind::kLine ? slcan::ParseReply(piece.text) : std::nullopt;
  TracePiece(config_.handle, piece, reply);
  if (lost_) return;  // what follows a broken order is not taken
  if (piece.kind == slcan::PieceKind::kBell) return TakeBell(controller);
  if (!reply) {
    ++unknown_lines_;
    return;
  }
  switch (reply->kind) {
    case slcan::ReplyKind::kFrame:
      Journal(reply->frame);
      if (channel_open_) controller.Receive(reply->frame);
      return;
    case slcan::ReplyKind::kSent:
      return TakeConfirmation(Dialect::kLetter);
    case slcan::ReplyKind::kOk:
      if (command_waiting_) {
        command_waiting_ = false;
        answer_ = Answer::kOk;
        // The frames behind this answer, even in the same read, were on the bus after the channel
        // opened: the module is on the bus once Join returns, and they are its.
        if (opening_) channel_open_ = true;
        return;
      }
      return TakeConfirmation(Dialect::kBareCr);
    case slcan::ReplyKind::kStatus:
      if (command_waiting_ && asking_status_) {
        command_waiting_ = false;
        answer_ = Answer::kOk;
        error_counts_ = FromAdapterFlags(reply->flags, error_counts_);
        controller.ReportErrorCounts(error_counts_.tx, error_counts_.rx);
        return;
      }
      ++unknown_lines_;
      return;
    default:
      ++unknown_lines_;
      return;
  }
}

void AdapterBus::AskStatus(CanController& controller) {
  // Answers come in the order of the commands: only with none awaited is the next one F's. On a
  // bus that refuses, answers are nearly always awaited, and that is when the state matters: the
  // answers are let in first, nothing offered meanwhile.
  if (awaited_ > 0) AwaitAnswers(controller, config_.time_out_ms);
  if (lost_ || !channel_open_ || awaited_ > 0) return;
  asking_status_ = true;
  Command(controller, CommandLine(slcan::CommandKind::kReadStatus));
  asking_status_ = false;
}

AdapterBus::Outgoing* AdapterBus::Awaited() {
  for (Outgoing& outgoing : outgoing_) {
    if (outgoing.sent) return &outgoing;
  }
  return nullptr;
}

void AdapterBus::TakeBell(CanController& controller) {
  if (command_waiting_) {
    command_waiting_ = false;
    answer_ = Answer::kError;
    return;
  }
  Outgoing* refused = awaited_ > 0 ? Awaited() : nullptr;
  if (refused == nullptr) {
    ++unknown_lines_;
    return;
  }
  refused->sent = false;
  --awaited_;
  // Soon enough that a queue refusing it for being full does not run dry meanwhile.
  const Nanos frame_time =
      controller.timing().Duration(can::FrameBitCount(refused->frame), config_.osc_hz);
  const Nanos now = clock_.Now();
  reoffer_at_ = now + std::max<Nanos>(kMinReofferDelay, frame_time);
  if (!refused_since_) refused_since_ = now;
}

void AdapterBus::TakeConfirmation(Dialect dialect) {
  Outgoing* confirmed = awaited_ > 0 ? Awaited() : nullptr;
  if (confirmed == nullptr || (dialect_ != Dialect::kUnknown && dialect_ != dialect)) {
    ++unknown_lines_;
    return;
  }
  dialect_ = dialect;
  if (confirmed != &outgoing_.front()) {
    // A place in the adapter's queue came free between two commands of one burst.
    std::fprintf(stderr,
                 "talvex: %s: the adapter refused a frame and took one sent after it, so they go "
                 "on the bus out of order; the port is given up\n",
                 config_.port_name.c_str());
    lost_ = true;
    return;
  }
  const CanFrame frame = confirmed->frame;
  outgoing_.pop_front();
  --awaited_;
  refused_since_.reset();
  drop_pending_ = false;
  Journal(frame);
}

void AdapterBus::SendBurst() {
  // One write: the adapter meets the commands together, so that once one is refused for a full
  // queue, those behind it are refused too, and all go again in order.
  std::string burst;
  for (Outgoing& outgoing : outgoing_) {
    if (awaited_ == config_.window) break;
    ++awaited_;
    slcan::Command command;
    command.kind = slcan::CommandKind::kFrame;
    command.frame = outgoing.frame;
    const size_t start = burst.size();
    slcan::AppendCommand(command, burst);
    TraceAdapterSent(config_.handle,
                     std::string_view(burst).substr(start, burst.size() - start - 1));
    outgoing.sent = true;
  }
  // Part of a write that fails may have gone: its frames stay on their way, never offered again.
  Write(burst);
}

void AdapterBus::Journal(const CanFrame& frame) {
  if (journal_) journal_->Write(frame, clock_.Now());
}

void AdapterBus::TellRefusedRate(const CanController& controller, uint64_t rate) const {
  std::string rates;
  for (uint32_t standard : slcan::kStandardRates) {
    rates += (rates.empty() ? "" : " ") + std::to_string(standard);
  }
  std::fprintf(stderr,
               "talvex: %s: CAN bit rate %llu bit/s (bit timing registers 0x%02X 0x%02X 0x%02X at "
               "%llu Hz) is not a rate the adapter can set; its rates: %s bit/s\n",
               config_.port_name.c_str(), static_cast<unsigned long long>(rate),
               controller.Peek(can::kBitTiming1), controller.Peek(can::kBitTiming2),
               controller.Peek(can::kBitTiming3), static_cast<unsigned long long>(config_.osc_hz),
               rates.c_str());
}

}  // namespace talvex
