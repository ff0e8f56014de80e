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
    : line_(line),
      clock_(clock),
      config_(std::move(config)),
      journal_(std::move(journal)),
      window_(config_.window) {}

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
  free_at_ = Nanos(0);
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
  if (recovering_) {
    if (awaited_ == 0 && now >= reoffer_at_) OfferAgain(now);
    return;
  }
  if (outgoing_.empty() && controller.FinishLeaving()) return;
  for (;;) {
    const std::optional<Nanos> chance = NextChance(controller, now);
    if (!chance || *chance > now) return;
    Offer(controller, controller.NextTx(now)->buffer, now);
    if (lost_) return;
  }
}

std::optional<Nanos> AdapterBus::NextChance(const CanController& controller, Nanos now) {
  if (lost_ || !controller.on_bus() || drop_pending_) return std::nullopt;
  if (recovering_) return awaited_ == 0 ? std::optional(reoffer_at_) : std::nullopt;
  const std::optional<can::CanController::TxContender> next = controller.NextTx(now);
  if (!next || awaited_ >= window_) return std::nullopt;
  if (!outgoing_.empty() && outgoing_.back().probe) return std::nullopt;
  // Frames awaited may all be in the adapter's queue by now, the model's among them.
  const int may_join =
      std::min(ahead_known_ ? ahead_ : std::min(ahead_ + 1, kMaxAhead), window_ - 1);
  const Nanos duration = Duration(controller, controller.TxFrame(next->buffer));
  if (Queued(now, duration) <= may_join) return now;
  // When the model's queue is down to may_join frames of this one's length.
  return free_at_ - may_join * duration - duration / 2 + Nanos(1);
}

Nanos AdapterBus::Duration(const CanController& controller, const CanFrame& frame) const {
  const Nanos bits = controller.timing().Duration(
      can::FrameBitCount(frame) + can::kIntermissionBits, config_.osc_hz);
  // A sixteenth more: an adapter that pauses between frames must not fall behind the model.
  return bits + bits / 16;
}

int AdapterBus::Queued(Nanos now, Nanos duration) const {
  if (free_at_ <= now || duration <= Nanos(0)) return 0;
  // To the nearest frame: frames differ by a few stuff bits.
  return static_cast<int>((free_at_ - now + duration / 2) / duration);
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
  outgoing_.clear();
  awaited_time_ = Nanos(0);
  free_at_ = Nanos(0);
  recovering_ = drop_pending_ = false;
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
      // A channel is open only while the module is on the bus; a frame later than that is late.
      if (controller.on_bus()) controller.Receive(reply->frame);
      return;
    case slcan::ReplyKind::kSent:
      return TakeConfirmation(Dialect::kLetter);
    case slcan::ReplyKind::kOk:
      if (command_waiting_) {
        command_waiting_ = false;
        answer_ = Answer::kOk;
        return;
      }
      return TakeConfirmation(Dialect::kBareCr);
    default:
      ++unknown_lines_;
      return;
  }
}

AdapterBus::Outgoing* AdapterBus::Awaited() {
  for (Outgoing& outgoing : outgoing_) {
    if (!outgoing.refused) return &outgoing;
  }
  return nullptr;
}

void AdapterBus::TakeBell(CanController& controller) {
  if (command_waiting_) {
    command_waiting_ = false;
    answer_ = Answer::kError;
    return;
  }
  Outgoing* refused = Awaited();
  if (refused == nullptr) {
    ++unknown_lines_;
    return;
  }
  refused->refused = true;
  --awaited_;
  awaited_time_ -= refused->duration;
  // The first refusal of a full queue tells its depth: a probe's fixes it, any other lowers it.
  if (!recovering_) {
    if (!refused->probe) ahead_ = std::min(ahead_, std::max(0, refused->queued - 1));
    window_ = std::clamp(refused->queued, 1, window_);
    ahead_known_ = true;
  }
  recovering_ = true;
  // Soon enough that a queue refusing it for being full does not run dry meanwhile.
  const Nanos frame_time =
      controller.timing().Duration(can::FrameBitCount(refused->frame), config_.osc_hz);
  const Nanos now = clock_.Now();
  reoffer_at_ = now + std::max<Nanos>(kMinReofferDelay, frame_time);
  if (!refused_since_) refused_since_ = now;
}

void AdapterBus::TakeConfirmation(Dialect dialect) {
  Outgoing* confirmed = Awaited();
  if (confirmed == nullptr || (dialect_ != Dialect::kUnknown && dialect_ != dialect)) {
    ++unknown_lines_;
    return;
  }
  dialect_ = dialect;
  if (confirmed != &outgoing_.front()) {
    // Its queue holds fewer frames than the window lets come together.
    std::fprintf(stderr,
                 "talvex: %s: the adapter refused a frame and took one sent after it, so they go "
                 "on the bus out of order; the port is given up (TALVEX_%s_WINDOW below %d would "
                 "send fewer frames at once)\n",
                 config_.port_name.c_str(), config_.port_name.c_str(), window_);
    lost_ = true;
    return;
  }
  if (confirmed->probe) ahead_ = std::max(ahead_, confirmed->queued);
  // The frames awaited cannot have reached the adapter earlier than the fastest answer allows:
  // one that was late on its way (a line that held it back) holds the adapter's queue back too.
  const Nanos now = clock_.Now();
  const Nanos round_trip = now - confirmed->sent_at;
  fastest_answer_ = std::min(fastest_answer_.value_or(round_trip), round_trip);
  free_at_ = std::max(free_at_, now - *fastest_answer_ + awaited_time_);
  awaited_time_ -= confirmed->duration;
  const CanFrame frame = confirmed->frame;
  outgoing_.pop_front();
  --awaited_;
  refused_since_.reset();
  drop_pending_ = false;
  if (std::none_of(outgoing_.begin(), outgoing_.end(),
                   [](const Outgoing& outgoing) { return outgoing.refused; })) {
    recovering_ = false;
  }
  Journal(frame);
}

bool AdapterBus::Transmit(Outgoing& outgoing, Nanos now) {
  slcan::Command command;
  command.kind = slcan::CommandKind::kFrame;
  command.frame = outgoing.frame;
  if (!Send(CommandLine(command))) return false;
  ++awaited_;
  outgoing.sent_at = now;
  awaited_time_ += outgoing.duration;
  free_at_ = std::max(now, free_at_) + outgoing.duration;
  return true;
}

void AdapterBus::Offer(CanController& controller, int buffer, Nanos now) {
  Outgoing outgoing;
  outgoing.frame = controller.StartTx(buffer);
  outgoing.duration = Duration(controller, outgoing.frame);
  outgoing.queued = Queued(now, outgoing.duration);
  outgoing.probe = outgoing.queued > ahead_;
  // Part of a command that fails may have gone: the frame stays on its way, never offered again.
  if (!Transmit(outgoing, now)) return;
  controller.TxDone();
  outgoing_.push_back(outgoing);
}

void AdapterBus::OfferAgain(Nanos now) {
  Outgoing& front = outgoing_.front();
  front.refused = false;
  front.probe = false;
  front.queued = Queued(now, front.duration);
  if (!Transmit(front, now)) front.refused = true;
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
