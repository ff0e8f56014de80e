#include "nexosim/device_link.h"

#include <cstdio>
#include <utility>

namespace nexosim {

using wire::Command;
using wire::RequestFrame;
using wire::Status;

DeviceLink::DeviceLink(can::DeviceMemory& memory, const DeviceFaults& faults, ExecLog* exec_log,
                       DeviceHooks hooks)
    : memory_(memory), faults_(faults), exec_log_(exec_log), hooks_(std::move(hooks)) {}

DeviceLink::Verdict DeviceLink::Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  reader_.Append(bytes);
  while (auto request = reader_.Next()) {
    if (Handle(*request, out) == Verdict::kClosePort) return Verdict::kClosePort;
  }
  return Verdict::kServe;
}

DeviceLink::Verdict DeviceLink::Idle(std::vector<uint8_t>& out) {
  while (auto request = reader_.NextAfterStall()) {
    if (Handle(*request, out) == Verdict::kClosePort) return Verdict::kClosePort;
    if (Receive({}, out) == Verdict::kClosePort) return Verdict::kClosePort;
  }
  if (reader_.TakeDamage()) ReportDamage(out);
  return Verdict::kServe;
}

DeviceLink::Verdict DeviceLink::Stalled(std::vector<uint8_t>& out) {
  if (Idle(out) == Verdict::kClosePort) return Verdict::kClosePort;
  if (reader_.TakeStall()) ReportDamage(out);
  return Verdict::kServe;
}

void DeviceLink::ReportDamage(std::vector<uint8_t>& out) {
  if (silent_) return;
  wire::AppendAnswer(wire::kSessionSequence, Status::kDamagedRequest, {}, out);
}

DeviceLink::Verdict DeviceLink::Handle(const RequestFrame& request, std::vector<uint8_t>& out) {
  if (request.command == Command::kOpenSession) {
    if (!silent_) OpenSession(request, out);
    return Verdict::kServe;
  }
  ++requests_;
  if (faults_.close_after && requests_ > *faults_.close_after) return Verdict::kClosePort;
  if (faults_.stop_after && requests_ > *faults_.stop_after) silent_ = true;
  if (silent_) return Verdict::kServe;
  if (faults_.restart_before && requests_ == *faults_.restart_before) Restart();

  if (!session_) {
    wire::AppendAnswer(request.sequence, Status::kNoSession, {}, out);
    return Verdict::kServe;
  }
  const bool repeat =
      last_ && last_->sequence == request.sequence && last_->request_crc == request.crc;
  if (!repeat && Execute(request) && faults_.restart_after && executed_ == *faults_.restart_after) {
    Restart();  // the answer never leaves
    return Verdict::kServe;
  }
  if (faults_.drop_answer && requests_ == *faults_.drop_answer) return Verdict::kServe;
  out.insert(out.end(), last_->frame.begin(), last_->frame.end());
  return Verdict::kServe;
}

void DeviceLink::Restart() {
  session_.reset();
  last_.reset();
  if (hooks_.restart) hooks_.restart();
}

void DeviceLink::OpenSession(const RequestFrame& request, std::vector<uint8_t>& out) {
  if (request.version != wire::kProtocolVersion) {
    // Nothing of such a host can be read right: no session, and it is told this device's version.
    std::fprintf(stderr,
                 "nexosim: refused a session of wire protocol version %u: this device speaks "
                 "version %u\n",
                 request.version, wire::kProtocolVersion);
    session_.reset();
    last_.reset();
    wire::AppendOtherVersionAnswer(wire::kProtocolVersion, out);
    return;
  }
  if (session_ != request.nonce) {
    session_ = request.nonce;
    last_.reset();
    if (hooks_.session_start) hooks_.session_start();
  }
  wire::AppendSessionAnswer(request.nonce, out);
}

bool DeviceLink::Execute(const RequestFrame& request) {
  bool done;
  if (request.command == Command::kReadData) {
    data_.assign(request.count, 0);
    done = memory_.Read(request.address, data_);
  } else {
    data_.clear();
    done = memory_.Write(request.address, request.data);
  }
  if (!done) data_.clear();
  last_.emplace();
  last_->sequence = request.sequence;
  last_->request_crc = request.crc;
  wire::AppendAnswer(request.sequence, done ? Status::kOk : Status::kRefused, data_, last_->frame);
  if (!done) return false;
  ++executed_;
  if (exec_log_ != nullptr) {
    exec_log_->Executed(request.sequence, request.command, request.address, request.count);
  }
  return true;
}

}  // namespace nexosim
