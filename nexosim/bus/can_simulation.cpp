#include "nexosim/bus/can_simulation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "nexosim/bus/candump_reader.h"
#include "nexosim/bus/intel_hex_writer.h"

namespace nexosim::bus {

std::unique_ptr<CanSimulation> CanSimulation::Create(const CanOptions& options, can::Clock& clock,
                                                     std::string* error) {
  if (options.boot_control_id == options.boot_data_id) {
    *error = "--boot-control and --boot-data must differ";
    return nullptr;
  }
  std::vector<InjectedFrame> injected;
  if (!options.inject_path.empty() && !ReadCandumpFile(options.inject_path, &injected, error)) {
    return nullptr;
  }
  std::unique_ptr<candump::CandumpLogWriter> log;
  if (!options.log_path.empty()) {
    log = candump::CandumpLogWriter::Open(options.log_path, error, kLogInterface);
    if (!log) return nullptr;
  }
  std::unique_ptr<CanSimulation> simulation(new CanSimulation(options, clock, std::move(log)));
  simulation->module_.Inject(std::move(injected));
  return simulation;
}

CanSimulation::CanSimulation(const CanOptions& options, can::Clock& clock,
                             std::unique_ptr<candump::CandumpLogWriter> log)
    : options_(options),
      log_(std::move(log)),
      target_(
          {options.boot_control_id, options.boot_data_id, options.boot_code, options.verdict_id}),
      module_(clock, {options.osc_hz, options.ack_limit}, this),
      clock_(clock) {}

void CanSimulation::OnBusFrame(const can::CanFrame& frame, can::Nanos end) {
  if (log_) log_->Write({end, frame});
  target_.Take(frame);
  if (peer_) return;
  if (std::optional<can::CanFrame> answer = target_.TakeAnswer()) {
    if (send_answer_) {
      send_answer_(*answer);
    } else {
      module_.Answer(*answer, end);
    }
  }
}

void CanSimulation::OnControllerFrame(const can::CanFrame& frame, can::Nanos end) {
  if (peer_) peer_->Send(frame, end);
}

void CanSimulation::ServePeer() {
  if (!peer_) return;
  // Read before the bus is played: the bus then reaches at least this far.
  const can::Nanos now = clock_.Now();
  module_.CatchUp();
  PumpPeer();
  if (!horizon_told_ || now - *horizon_told_ >= kHorizonStep) {
    peer_->SendHorizon(now);
    horizon_told_ = now;
  }
}

void CanSimulation::PumpPeer() {
  if (!peer_) return;
  for (const BusPeer::TimedFrame& timed : peer_->Receive()) {
    if (send_answer_) {
      send_answer_(timed.frame);
    } else if (module_.controller().receiving()) {
      module_.Answer(timed.frame, timed.end);
    } else if (log_) {
      // The module takes no part (configuration mode, or not yet set up), but the bus carries
      // the target's frame all the same.
      log_->Write({timed.end, timed.frame});
    }
  }
}

std::string CanSimulation::WriteImage() const {
  // Written beside its final name and renamed, so that a reader never sees half an image.
  const std::string temporary = options_.image_path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return options_.image_path + ": cannot create: " + std::strerror(errno);
  const std::string text = FormatIntelHex(target_.image());
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return options_.image_path + ": write failed: " + std::strerror(written ? errno : write_errno);
  }
  if (std::rename(temporary.c_str(), options_.image_path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return options_.image_path + ": cannot replace: " + reason;
  }
  return {};
}

CanOutcome CanSimulation::Finish() {
  module_.Drain();
  CanOutcome outcome;
  outcome.summary = target_.Summary();
  // A failed log does not keep the image from being written.
  if (log_) outcome.error = log_->Error();
  if (!options_.image_path.empty()) {
    const std::string image_error = WriteImage();
    if (!image_error.empty()) {
      outcome.error += (outcome.error.empty() ? "" : "; ") + image_error;
    }
  }
  const bool incomplete = options_.expect_complete && !target_.Complete();
  outcome.exit_status = (!outcome.error.empty() || incomplete) ? 1 : 0;
  return outcome;
}

}  // namespace nexosim::bus
