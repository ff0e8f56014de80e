#include "talvex/adapter_bus.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "can/can_registers.h"
#include "can/frame_bits.h"
#include "serial/deadline.h"
#include "slcan/slcan_codec.h"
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
  if (Command(controller, CommandLine(set_rate)) != Answer::kOk ||
      Command(controller, CommandLine(slcan::CommandKind::kOpen)) != Answer::kOk) {
    return false;
  }
  refused_since_.reset();
  return true;
}

void AdapterBus::Leave(CanController& controller) {
  // BEL (a channel already closed) is as good as CR here: either way the channel is closed.
  Command(controller, CommandLine(slcan::CommandKind::kClose));
  refused_since_.reset();
}

void AdapterBus::Advance(CanController& controller, Nanos now) {
  Poll(controller, 0);
  Step(controller, now);
}

void AdapterBus::Step(CanController& controller, Nanos now) {
  if (lost_ || sending_ || !controller.on_bus() || controller.FinishLeaving()) return;
  if (refused_since_ && now < reoffer_at_) return;
  if (const auto next = controller.NextTx(now)) Offer(controller, next->buffer);
}

bool AdapterBus::DropIfStalled(CanController&, Nanos now) {
  return refused_since_ && !sending_ &&
         now - *refused_since_ >= std::chrono::milliseconds(config_.time_out_ms);
}

void AdapterBus::AwaitProgress(CanController& controller, int max_ms) {
  if (lost_) return;
  if (sending_) {
    // Until the whole answer is in: one arriving a byte at a time, as over a slow line, would
    // otherwise send the reader round again for every byte.
    const serial::Deadline deadline(max_ms);
    do {
      Poll(controller, deadline.RemainingMs());
    } while (sending_ && !lost_ && !deadline.Passed());
    return;
  }
  if (!refused_since_) return;
  const auto until_reoffer =
      std::chrono::ceil<std::chrono::milliseconds>(reoffer_at_ - clock_.Now()).count();
  if (until_reoffer > 0)
    Poll(controller, static_cast<int>(std::min<int64_t>(until_reoffer, max_ms)));
}

bool AdapterBus::Send(const std::string& line) {
  TraceAdapterSent(config_.handle, std::string_view(line).substr(0, line.size() - 1));
  if (line_.Write(line, config_.time_out_ms) == serial::IoStatus::kOk) return true;
  lost_ = true;
  return false;
}

AdapterBus::Answer AdapterBus::Command(CanController& controller, const std::string& line) {
  if (lost_ || !Send(line)) return Answer::kNone;
  command_waiting_ = true;
  answer_ = Answer::kNone;
  const serial::Deadline deadline(config_.time_out_ms);
  do {
    Poll(controller, deadline.RemainingMs());
  } while (command_waiting_ && !lost_ && !deadline.Passed());
  command_waiting_ = false;
  return answer_;
}

void AdapterBus::Poll(CanController& controller, int timeout_ms) {
  if (lost_) return;
  received_.clear();
  const serial::IoStatus status = line_.Read(received_, timeout_ms);
  splitter_.Append(received_);
  while (const auto piece = splitter_.Next()) Take(controller, *piece);
  if (status == serial::IoStatus::kLost) lost_ = true;
}

void AdapterBus::Take(CanController& controller, const slcan::Piece& piece) {
  const std::optional<slcan::Reply> reply =
      piece.kind == slcan::PieceKind::kLine ? slcan::ParseReply(piece.text) : std::nullopt;
  TracePiece(config_.handle, piece, reply);
  if (piece.kind == slcan::PieceKind::kBell) return TakeBell(controller);
  if (!reply) {
    ++unknown_lines_;
    return;
  }
  switch (reply->kind) {
    case slcan::ReplyKind::kFrame:
      Journal(reply->frame);
      // A channel is open only while the module is on the bus; a frame later than that is late.
      if (controller.on_bus()) controller.Receive(reply->frame);
      return;
    case slcan::ReplyKind::kSent:
      return TakeConfirmation(controller, Dialect::kLetter);
    case slcan::ReplyKind::kOk:
      if (command_waiting_) {
        command_waiting_ = false;
        answer_ = Answer::kOk;
        return;
      }
      return TakeConfirmation(controller, Dialect::kBareCr);
    default:
      ++unknown_lines_;
      return;
  }
}

void AdapterBus::TakeBell(CanController& controller) {
  if (command_waiting_) {
    command_waiting_ = false;
    answer_ = Answer::kError;
  } else if (sending_) {
    // Soon enough that a queue refusing it for being full does not run dry meanwhile.
    const Nanos frame_time =
        controller.timing().Duration(can::FrameBitCount(*sending_), config_.osc_hz);
    const Nanos now = clock_.Now();
    reoffer_at_ = now + std::max<Nanos>(kMinReofferDelay, frame_time);
    if (!refused_since_) refused_since_ = now;
    sending_.reset();
    controller.TxNotSent();
  } else {
    ++unknown_lines_;
  }
}

void AdapterBus::TakeConfirmation(CanController& controller, Dialect dialect) {
  if (!sending_ || (dialect_ != Dialect::kUnknown && dialect_ != dialect)) {
    ++unknown_lines_;
    return;
  }
  dialect_ = dialect;
  const CanFrame frame = *std::exchange(sending_, std::nullopt);
  refused_since_.reset();
  controller.TxDone();
  Journal(frame);
}

void AdapterBus::Offer(CanController& controller, int buffer) {
  slcan::Command command;
  command.kind = slcan::CommandKind::kFrame;
  command.frame = controller.StartTx(buffer);
  // Part of a command that fails may have gone: the frame stays on its way, never offered again.
  if (Send(CommandLine(command))) sending_ = command.frame;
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
