#include "talvex/link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "talvex/talvex.h"
#include "wire/line_gap.h"
#include "wire/wire_codec.h"

namespace talvex {

using wire::Command;
using wire::Status;

namespace {

// Resends one attempt makes. Enough that a line which spoils most frames still gets one
// through (where one exchange in 30 comes through whole, 64 resends would leave one attempt in
// ten to wait out its time-out); on a line that spoils every frame the attempt then stops asking
// and waits out its time-out, so that the request ends after (retries + 1) time-outs without
// flooding the line.
constexpr int kMaxResendsPerAttempt = 256;

// Answered exchanges in a row, with nothing asked again, after which the line counts as clean
// and reads wait for whole answers again. A line that spoils one exchange in a few hundred
// then mostly reads whole answers; one that spoils one in ten never does.
constexpr int kCleanRun = 256;

// Bytes of a session exchange looked through for a first-version device's report.
constexpr size_t kSessionBytesKept = 64;

}  // namespace

Link::Link(int32_t handle, std::string port_name, std::unique_ptr<serial::SerialPort> port,
           int32_t bit_rate, int32_t time_out_ms)
    : handle_(handle),
      port_name_(std::move(port_name)),
      bit_rate_(bit_rate),
      stall_gap_(wire::StallGap(bit_rate)),
      stall_gap_ms_(static_cast<int>((stall_gap_.count() + 999) / 1000)),
      time_out_ms_(time_out_ms),
      port_(std::move(port)),
      clean_run_(kCleanRun) {}

int16_t Link::Close() {
  port_->Interrupt();
  std::lock_guard lock(mutex_);
  port_.reset();
  return 1;
}

int16_t Link::Read(uint16_t address, uint8_t count, int16_t retries, uint8_t* buffer) {
  return Transfer(Command::kReadData, address, count, {}, retries, buffer);
}

int16_t Link::Write(uint16_t address, std::span<const uint8_t> data, int16_t retries) {
  return Transfer(Command::kWriteData, address, static_cast<uint8_t>(data.size()), data, retries,
                  nullptr);
}

int16_t Link::Transfer(Command command, uint16_t address, uint8_t count,
                       std::span<const uint8_t> data, int16_t retries, uint8_t* buffer) {
  std::lock_guard lock(mutex_);
  if (!port_) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (lost_) return TALVEX_ERR_PORT_LOST;
  if (!session_open_) {
    if (int16_t opened = OpenSession(retries); opened < 0) return opened;
  }
  // A second round only when the device answered the first and only transmission with "no
  // session": it cannot have executed that request, so it is sent anew in a fresh session.
  for (int round = 0;; ++round) {
    Exchange exchange = DataExchange(command, address, count, data);
    Result result = Run(exchange, retries);
    if (result.outcome != Outcome::kAnswered) return FailureOf(result.outcome);
    switch (result.status) {
      case Status::kOk:
        if (buffer != nullptr) std::copy(answer_data_.begin(), answer_data_.end(), buffer);
        return 1;
      case Status::kRefused:
        return TALVEX_ERR_REFUSED;
      case Status::kModuleStuck:
        return TALVEX_ERR_MODULE_STUCK;
      case Status::kNoSession:
      case Status::kDamagedRequest:
      case Status::kOtherVersion:
        break;
    }
    session_open_ = false;
    const bool may_have_run = exchange.transmissions > 1 || round > 0;
    if (int16_t opened = OpenSession(retries); opened < 0) return opened;
    if (may_have_run) return TALVEX_ERR_SESSION_LOST;
  }
}

int16_t Link::OpenSession(int16_t retries) {
  Exchange exchange;
  std::random_device random;
  do {
    exchange.nonce = random();
  } while (exchange.nonce == 0);
  exchange.subject = {handle_, wire::kSessionSequence, Command::kOpenSession, 0, 0};
  exchange.answer_count = wire::kSessionAnswerCount;
  wire::AppendSessionRequest(exchange.nonce, exchange.frame);
  Result result = Run(exchange, retries);
  if (result.outcome == Outcome::kOtherVersion && !version_told_) {
    version_told_ = true;
    std::fprintf(stderr,
                 "talvex: %s: the interface device speaks version %u of the wire protocol and "
                 "this library version %u; they cannot work together\n",
                 port_name_.c_str(), result.device_version, wire::kProtocolVersion);
  }
  if (result.outcome != Outcome::kAnswered) return FailureOf(result.outcome);
  if (result.status == Status::kModuleStuck) return TALVEX_ERR_MODULE_STUCK;
  if (result.status != Status::kOk) return TALVEX_ERR_REFUSED;
  session_open_ = true;
  return 1;
}

Link::Exchange Link::DataExchange(Command command, uint16_t address, uint8_t count,
                                  std::span<const uint8_t> data) {
  Exchange exchange;
  exchange.subject = {handle_, NextSequence(), command, address, count};
  if (command == Command::kReadData) {
    exchange.answer_count = count;
    wire::AppendReadRequest(exchange.subject.sequence, address, count, exchange.frame);
  } else {
    wire::AppendWriteRequest(exchange.subject.sequence, address, data, exchange.frame);
  }
  return exchange;
}

int16_t Link::FailureOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kLost:
      return TALVEX_ERR_PORT_LOST;
    case Outcome::kTimeout:
      return TALVEX_ERR_TIMEOUT;
    case Outcome::kOtherVersion:
      return TALVEX_ERR_VERSION;
    case Outcome::kDamaged:
    case Outcome::kAnswered:
      break;
  }
  return TALVEX_ERR_DAMAGED;
}

uint8_t Link::NextSequence() {
  last_sequence_ = static_cast<uint8_t>(last_sequence_ + 1);
  if (last_sequence_ == wire::kSessionSequence) ++last_sequence_;
  return last_sequence_;
}

serial::IoStatus Link::Send(Exchange& exchange, int attempt, int timeout_ms) {
  ++exchange.transmissions;
  TraceSent(exchange.subject, attempt);
  serial::IoStatus status = port_->Write(exchange.frame, timeout_ms);
  if (status == serial::IoStatus::kLost) lost_ = true;
  return status;
}

bool Link::IsAnswerTo(const Exchange& exchange, const wire::AnswerFrame& answer) const {
  if (answer.sequence != exchange.subject.sequence) return false;
  if (answer.status != Status::kOk) return answer.data.empty();
  if (answer.data.size() != exchange.answer_count) return false;
  return exchange.subject.command != Command::kOpenSession ||
         (answer.data[0] == wire::kProtocolVersion &&
          wire::ReadNonce(answer.data.subspan(1)) == exchange.nonce);
}

uint8_t Link::OtherVersion(const Exchange& exchange, const wire::AnswerFrame& answer) {
  if (exchange.subject.command != Command::kOpenSession ||
      answer.sequence != wire::kSessionSequence) {
    return 0;
  }
  if (answer.status == Status::kOtherVersion && answer.data.size() == 1) return answer.data[0];
  // A device that opens the session but names another version would misread what follows.
  if (answer.status == Status::kOk && answer.data.size() == wire::kSessionAnswerCount &&
      answer.data[0] != wire::kProtocolVersion &&
      wire::ReadNonce(answer.data.subspan(1)) == exchange.nonce) {
    return answer.data[0];
  }
  return 0;
}

bool Link::HeardVersion1Device() {
  return std::search(session_bytes_.begin(), session_bytes_.end(),
                     std::begin(wire::kVersion1DamageReport),
                     std::end(wire::kVersion1DamageReport)) != session_bytes_.end();
}

Link::Result Link::Run(Exchange& exchange, int16_t retries) {
  const int attempts = 1 + std::max<int>(retries, 0);
  bool heard = false;
  reader_.set_max_count(std::max(exchange.answer_count, wire::kNonceSize));
  // Bytes left from before this request (the rest of a late answer) cannot be its answer; held
  // on to, they would be taken for a stall of it.
  reader_.TakeStall();
  session_bytes_.clear();
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const serial::Deadline deadline(time_out_ms_);
    if (Send(exchange, attempt, deadline.RemainingMs()) == serial::IoStatus::kLost)
      return {Outcome::kLost};
    Result result = Await(exchange, attempt, deadline, heard);
    if (result.outcome != Outcome::kTimeout) return result;
  }
  return {heard ? Outcome::kDamaged : Outcome::kTimeout};
}

Link::Result Link::Await(Exchange& exchange, int attempt, const serial::Deadline& deadline,
                         bool& heard) {
  const size_t answer_size = wire::AnswerSize(exchange.answer_count);
  // A device as quick as the line has all of its answer here within the line time of request
  // and answer and the stall gap: until then the link waits for the whole answer in one read
  // (on a line that spoils frames, for the shortest answer: a damaged-request report then ends
  // the read as it comes). A device that is slower is waited for as its bytes come.
  const size_t prompt_expected =
      clean_run_ >= kCleanRun ? answer_size : std::min(answer_size, wire::AnswerSize(0));
  const bool session = exchange.subject.command == Command::kOpenSession;
  const auto prompt_time =
      wire::LineTime(bit_rate_, exchange.frame.size() + answer_size) + stall_gap_;
  serial::Deadline prompt(prompt_time);
  bool awaiting_prompt_answer = true;
  int resends = 0;
  // The device keeps its answer and answers a repeat from it, so asking again is always safe.
  auto ask_again = [&] {
    clean_run_ = 0;
    if (resends == kMaxResendsPerAttempt) return true;
    ++resends;
    prompt = serial::Deadline(prompt_time);
    awaiting_prompt_answer = true;
    return Send(exchange, attempt, deadline.RemainingMs()) != serial::IoStatus::kLost;
  };
  // Runs from the last bytes that arrived, for as long as the rest of their frame takes on the
  // line and the stall gap after it: the rest is read in one go, not byte by byte.
  serial::Deadline quiet(stall_gap_);
  for (;;) {
    const bool watching_stall = reader_.unframed();
    int wait = deadline.RemainingMs();
    size_t expected = 1;
    if (watching_stall) {
      wait = std::min(wait, quiet.RemainingMs());
      expected = std::max<size_t>(reader_.missing(exchange.answer_count), 1);
    } else if (awaiting_prompt_answer) {
      wait = std::min(wait, prompt.RemainingMs());
      expected = prompt_expected;
    }
    received_.clear();
    const bool prompt_read = awaiting_prompt_answer && !watching_stall;
    // A prompt read also ends when its bytes pause for the gap: a shorter answer than the one
    // waited for (a report, a refusal), or one that lost a byte, is acted on then.
    const serial::IoStatus status =
        port_->Read(received_, wait, expected, prompt_read ? stall_gap_ms_ : 0);
    if (status != serial::IoStatus::kLost && !watching_stall) awaiting_prompt_answer = false;
    if (status == serial::IoStatus::kLost) {
      lost_ = true;
      return {Outcome::kLost};
    }
    if (status == serial::IoStatus::kOk) {
      heard = true;
      reader_.Append(received_);
      if (session) {
        session_bytes_.insert(session_bytes_.end(), received_.begin(), received_.end());
        if (session_bytes_.size() > kSessionBytesKept) {
          session_bytes_.erase(session_bytes_.begin(),
                               session_bytes_.end() - static_cast<ptrdiff_t>(kSessionBytesKept));
        }
      }
      while (auto answer = reader_.Next()) {
        TraceReceived(exchange.subject, answer->sequence, answer->status);
        if (answer->status == Status::kDamagedRequest) {
          if (!ask_again()) return {Outcome::kLost};
          continue;
        }
        if (const uint8_t version = OtherVersion(exchange, *answer); version != 0) {
          return {Outcome::kOtherVersion, answer->status, version};
        }
        if (!IsAnswerTo(exchange, *answer)) continue;  // a late answer to an earlier request
        answer_data_.assign(answer->data.begin(), answer->data.end());
        if (clean_run_ < kCleanRun) ++clean_run_;
        return {Outcome::kAnswered, answer->status};
      }
      // The rest of a frame has its line time and the gap after the last byte. A prompt read
      // that ended short before its deadline ended by the gap after its last byte: only the
      // rest's line time is left. Waits end on whole milliseconds, so the wait is cut to one,
      // never below the gap: a fraction more would cost a whole millisecond more.
      const auto rest = wire::LineTime(bit_rate_, reader_.missing(exchange.answer_count));
      const bool gap_passed = prompt_read && received_.size() < expected && !prompt.Passed();
      const std::chrono::microseconds least =
          gap_passed ? std::chrono::microseconds(0) : stall_gap_;
      quiet = serial::Deadline(std::max<std::chrono::microseconds>(
          std::chrono::floor<std::chrono::milliseconds>(least + rest), least));
    }
    const bool damaged = status == serial::IoStatus::kOk
                             ? reader_.TakeDamage()
                             : watching_stall && quiet.Passed() && reader_.TakeStall();
    if (damaged) {
      TraceDamaged(handle_);
      if (session && HeardVersion1Device()) return {Outcome::kOtherVersion, Status::kOk, 1};
      if (!ask_again()) return {Outcome::kLost};
    }
    if (deadline.Passed()) return {Outcome::kTimeout};
  }
}

}  // namespace talvex
