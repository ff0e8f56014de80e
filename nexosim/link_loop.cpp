#include "nexosim/link_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>

#include "nexosim/line_delivery.h"
#include "serial/line_rate.h"
#include "wire/line_gap.h"

namespace nexosim {
namespace {

using Clock = FaultyLine::Clock;

enum class PortRead { kOk, kGone };

PortRead ReadAvailable(int fd, std::vector<uint8_t>& out) {
  uint8_t chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.insert(out.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return PortRead::kOk;
    return PortRead::kGone;  // end of file, or EIO once the host's end is closed
  }
}

// Writes what the port takes now; false when the port is gone.
bool WriteAvailable(int fd, std::vector<uint8_t>& pending) {
  while (!pending.empty()) {
    ssize_t written = write(fd, pending.data(), pending.size());
    if (written > 0) {
      pending.erase(pending.begin(), pending.begin() + written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    return written < 0 && errno == EAGAIN;
  }
  return true;
}

Clock::duration ByteTime(int fd, bool pace) {
  if (!pace) return Clock::duration::zero();
  std::optional<int32_t> rate = serial::GetLineBitRate(fd);
  if (!rate || *rate <= 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(int64_t{wire::kBitsPerByte} * 1'000'000'000 / *rate));
}

// The time until the earliest of the due times, to the nanosecond: a byte's line time is far
// below a millisecond, and a wait rounded up to one would stretch every paced transfer to the
// next whole millisecond. Null when none is set (wait for the port alone).
const timespec* WaitTime(Clock::time_point now,
                         std::initializer_list<std::optional<Clock::time_point>> dues,
                         timespec* out) {
  std::optional<Clock::time_point> next;
  for (const std::optional<Clock::time_point>& due : dues) {
    if (due && (!next || *due < *next)) next = due;
  }
  if (!next) return nullptr;
  const int64_t left =
      std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count(),
                          0, int64_t{60} * 1'000'000'000);
  out->tv_sec = static_cast<time_t>(left / 1'000'000'000);
  out->tv_nsec = static_cast<long>(left % 1'000'000'000);
  return out;
}

}  // namespace

int BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

LoopEnd RunLinkLoop(SimPort& port, LineDevice& device, FaultyLine& to_device, FaultyLine& to_host,
                    LineClock& clock, const LoopSettings& settings, int stop_signal_fd) {
  std::vector<uint8_t> arrived, answers, unsent;
  bool host_heard = false;
  Clock::time_point last_delivered{};
  // How long the device waits for the rest of a request whose bytes stopped coming: the gap at
  // the bit rate the host has set, read once such bytes are there (zero until then: the gap is
  // never shorter than its floor).
  Clock::duration stall_gap = Clock::duration::zero();
  std::optional<Clock::time_point> wake;  // when the device asked to be woken
  // The kernel lets a timed wait run up to 50 us late by default, more than half a byte's line
  // time at 115200 bit/s; paced bytes, and a device's own wake-ups, are due to the microsecond.
  if (settings.pace || settings.timed_device) prctl(PR_SET_TIMERSLACK, 1UL);
  for (;;) {
    if (settings.pulse) settings.pulse();
    Clock::time_point now = Clock::now();
    const Delivery delivery = DeliverDue(to_device, now, device, clock, answers);
    if (delivery.last_due) last_delivered = *delivery.last_due;
    if (delivery.verdict == LineDevice::Verdict::kClosePort) return LoopEnd::kDeviceClosed;
    const bool woken = wake && now >= *wake;
    if ((to_device.empty() || woken) && device.Idle(answers) == LineDevice::Verdict::kClosePort) {
      return LoopEnd::kDeviceClosed;
    }
    // The device answers the moment a request's last byte has come (or its gap has passed),
    // not when this loop got round to it: the loop's own lateness is no line time. Bytes still
    // on the line behind a long pause do not hold the stall off: the device sees the pause.
    Clock::time_point answer_start = last_delivered;
    std::optional<Clock::time_point> stall_due;
    if (!device.unframed()) {
      stall_gap = Clock::duration::zero();
    } else {
      if (stall_gap == Clock::duration::zero()) {
        stall_gap = wire::StallGap(serial::GetLineBitRate(port.fd()).value_or(0));
      }
      stall_due = last_delivered + stall_gap;
      if (now >= *stall_due) {
        answer_start = *stall_due;
        stall_due.reset();
        if (device.Stalled(answers) == LineDevice::Verdict::kClosePort) {
          return LoopEnd::kDeviceClosed;
        }
      }
    }
    if (!answers.empty()) {
      to_host.Push(answers, answer_start, ByteTime(port.fd(), settings.pace));
      answers.clear();
    }
    to_host.PopDue(now, unsent);
    if (!WriteAvailable(port.fd(), unsent)) return LoopEnd::kHostClosed;

    struct pollfd waits[2] = {
        {port.fd(), static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT)), 0},
        {stop_signal_fd, POLLIN, 0}};
    wake.reset();
    if (const auto within = device.WakeWithin()) {
      wake = Clock::now() + std::chrono::duration_cast<Clock::duration>(*within);
    }
    std::optional<Clock::time_point> pulse_due;
    if (settings.pulse) {
      pulse_due = Clock::now() + std::chrono::duration_cast<Clock::duration>(settings.pulse_within);
    }
    timespec wait;
    int ready = ppoll(
        waits, 2,
        WaitTime(now, {to_device.NextDue(), to_host.NextDue(), stall_due, wake, pulse_due}, &wait),
        nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LoopEnd::kPortFailed;
    if (waits[1].revents != 0) return LoopEnd::kStopSignal;
    if (waits[0].revents & POLLIN) {
      arrived.clear();
      PortRead read = ReadAvailable(port.fd(), arrived);
      if (!arrived.empty()) {
        if (!host_heard) port.HostHeard(settings.exit_on_close);
        host_heard = true;
        to_device.Push(arrived, Clock::now(), ByteTime(port.fd(), settings.pace));
      }
      if (read == PortRead::kGone) return LoopEnd::kHostClosed;
    } else if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return LoopEnd::kHostClosed;
    }
  }
}

}  // namespace nexosim
