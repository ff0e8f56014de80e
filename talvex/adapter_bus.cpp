#include "talvex/adapter_bus.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "nexo/can/can_registers.h"
#include "nexo/can/frame_bits.h"
#include "talvex/deadline.h"
#include "talvex/slcan_codec.h"

namespace talvex {

using nexo::can::CanController;
using nexo::can::CanFrame;
using nexo::can::Nanos;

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

}  // namespace

AdapterBus::AdapterBus(AdapterLine& line, nexo::can::Clock& clock, AdapterBusConfig config,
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
  if (sending_) return Poll(controller, max_ms);
  if (!refused_since_) return;
  const auto until_reoffer =
      std::chrono::ceil<std::chrono::milliseconds>(reoffer_at_ - clock_.Now()).count();
  if (until_reoffer > 0)
    Poll(controller, static_cast<int>(std::min<int64_t>(until_reoffer, max_ms)));
}

AdapterBus::Answer AdapterBus::Command(CanController& controller, const std::string& line) {
  if (lost_) return Answer::kNone;
  if (line_.Write(line, config_.time_out_ms) != IoStatus::kOk) {
    lost_ = true;
    return Answer::kNone;
  }
  command_waiting_ = true;
  answer_ = Answer::kNone;
  const Deadline deadline(config_.time_out_ms);
  do {
    Poll(controller, deadline.RemainingMs());
  } while (command_waiting_ && !lost_ && !deadline.Passed());
  command_waiting_ = false;
  return answer_;
}

void AdapterBus::Poll(CanController& controller, int timeout_ms) {
  if (lost_) return;
  received_.clear();
  const IoStatus status = line_.Read(received_, timeout_ms);
  splitter_.Append(received_);
  while (const auto piece = splitter_.Next()) Take(controller, *piece);
  if (status == IoStatus::kLost) lost_ = true;
}

void AdapterBus::Take(CanController& controller, const slcan::Piece& piece) {
  if (piece.kind == slcan::PieceKind::kBell) return TakeBell(controller);
  const std::optional<slcan::Reply> reply =
      piece.kind == slcan::PieceKind::kLine ? slcan::ParseReply(piece.text) : std::nullopt;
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
        controller.timing().Duration(nexo::can::FrameBitCount(*sending_), config_.osc_hz);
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
  if (line_.Write(CommandLine(command), config_.time_out_ms) != IoStatus::kOk) {
    // Part of the command may have gone: the frame stays on its way, never to be offered again.
    lost_ = true;
    return;
  }
  sending_ = command.frame;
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
               controller.Peek(nexo::can::kBitTiming1), controller.Peek(nexo::can::kBitTiming2),
               controller.Peek(nexo::can::kBitTiming3),
               static_cast<unsigned long long>(config_.osc_hz), rates.c_str());
}

}  // namespace talvex
