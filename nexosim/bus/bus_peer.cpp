#include "nexosim/bus/bus_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace nexosim::bus {
namespace {

constexpr size_t kTime = 8;
constexpr size_t kRecord = kTime + 6 + can::kMaxDataLength;

}  // namespace

BusPeer::~BusPeer() {
  if (fd_ >= 0) close(fd_);
}

void BusPeer::Send(const can::CanFrame& frame, can::Nanos end) {
  if (closed_) return;
  uint8_t record[kRecord];
  const auto time = static_cast<uint64_t>(end.count());
  for (size_t i = 0; i < kTime; ++i) record[i] = static_cast<uint8_t>(time >> (8 * i));
  uint8_t* const body = record + kTime;
  for (size_t i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(frame.id >> (8 * i));
  body[4] = static_cast<uint8_t>((frame.extended ? 1 : 0) | (frame.remote ? 2 : 0));
  body[5] = frame.length;
  std::copy(frame.data.begin(), frame.data.end(), body + 6);
  // The far side reads all the time; a full socket means it has stopped.
  if (send(fd_, record, sizeof record, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof record)) {
    closed_ = true;
  }
}

void BusPeer::SendRunning() {
  const uint8_t running = 1;
  if (!closed_ && send(fd_, &running, 1, MSG_NOSIGNAL) != 1) closed_ = true;
}

std::vector<BusPeer::TimedFrame> BusPeer::Receive(bool* running) {
  std::vector<TimedFrame> frames;
  while (!closed_) {
    uint8_t record[kRecord + 1];
    const ssize_t got = recv(fd_, record, sizeof record, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    if (got == 1) {
      if (running) *running = true;
      continue;
    }
    if (got != static_cast<ssize_t>(kRecord)) {
      closed_ = true;
      break;
    }
    uint64_t time = 0;
    for (size_t i = 0; i < kTime; ++i) time |= static_cast<uint64_t>(record[i]) << (8 * i);
    const uint8_t* const body = record + kTime;
    can::CanFrame frame;
    for (size_t i = 0; i < 4; ++i) frame.id |= static_cast<uint32_t>(body[i]) << (8 * i);
    frame.extended = (body[4] & 1) != 0;
    frame.remote = (body[4] & 2) != 0;
    frame.length = std::min<uint8_t>(body[5], can::kMaxDataLength);
    std::copy(body + 6, body + 6 + can::kMaxDataLength, frame.data.begin());
    frames.push_back({frame, can::Nanos(static_cast<int64_t>(time))});
  }
  return frames;
}

bool BusPeer::WaitReadable(int ms) const {
  pollfd watch{fd_, POLLIN, 0};
  return poll(&watch, 1, ms) == 1;
}

}  // namespace nexosim::bus
