#include "nexosim/bus/bus_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace nexosim::bus {
namespace {

constexpr uint8_t kRunning = 1;
constexpr uint8_t kReset = 2;
constexpr size_t kTime = 8;
constexpr size_t kRecord = kTime + 6 + can::kMaxDataLength;

void PutTime(can::Nanos time, uint8_t* out) {
  const auto value = static_cast<uint64_t>(time.count());
  for (size_t i = 0; i < kTime; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

can::Nanos GetTime(const uint8_t* in) {
  uint64_t value = 0;
  for (size_t i = 0; i < kTime; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return can::Nanos(static_cast<int64_t>(value));
}

}  // namespace

BusPeer::~BusPeer() {
  if (fd_ >= 0) close(fd_);
}

void BusPeer::Send(const can::CanFrame& frame, can::Nanos end) {
  if (closed_) return;
  uint8_t record[kRecord];
  PutTime(end, record);
  uint8_t* const body = record + kTime;
  for (size_t i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(frame.id >> (8 * i));
  body[4] = static_cast<uint8_t>((frame.extended ? 1 : 0) | (frame.remote ? 2 : 0));
  body[5] = frame.length;
  std::copy(frame.data.begin(), frame.data.end(), body + 6);
  SendRecord(record, sizeof record);
}

void BusPeer::SendRunning() { SendRecord(&kRunning, 1); }

void BusPeer::SendReset() { SendRecord(&kReset, 1); }

void BusPeer::SendHorizon(can::Nanos played) {
  uint8_t record[kTime];
  PutTime(played, record);
  SendRecord(record, sizeof record);
}

void BusPeer::SendRecord(const uint8_t* record, size_t size) {
  // The far side reads all the time; a full socket means it has stopped.
  if (!closed_ && send(fd_, record, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    closed_ = true;
  }
}

std::vector<BusPeer::TimedFrame> BusPeer::Receive() {
  std::vector<TimedFrame> frames;
  while (!closed_) {
    uint8_t record[kRecord + 1];
    const ssize_t got = recv(fd_, record, sizeof record, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    if (got == 1) {
      if (record[0] == kReset) {
        reset_asked_ = true;
        frames_since_reset_ = 0;
      } else {
        running_ = true;
      }
      continue;
    }
    if (got == static_cast<ssize_t>(kTime)) {
      horizon_ = std::max(horizon_.value_or(can::Nanos::min()), GetTime(record));
      continue;
    }
    if (got != static_cast<ssize_t>(kRecord)) {
      closed_ = true;
      break;
    }
    const uint8_t* const body = record + kTime;
    can::CanFrame frame;
    for (size_t i = 0; i < 4; ++i) frame.id |= static_cast<uint32_t>(body[i]) << (8 * i);
    frame.extended = (body[4] & 1) != 0;
    frame.remote = (body[4] & 2) != 0;
    frame.length = std::min<uint8_t>(body[5], can::kMaxDataLength);
    std::copy(body + 6, body + 6 + can::kMaxDataLength, frame.data.begin());
    frames.push_back({frame, GetTime(record)});
    ++frames_since_reset_;
  }
  return frames;
}

bool BusPeer::WaitReadable(int ms) const {
  pollfd watch{fd_, POLLIN, 0};
  return poll(&watch, 1, ms) == 1;
}

}  // namespace nexosim::bus
