// device_link.h: the device side of the wire protocol, over one DeviceMemory.
//
// Takes the bytes that arrive from the host and gives back the bytes to send. It executes
// each read or write request at most once: it keeps its last answer with the sequence number
// and CRC of the request it answered, and answers a repeat of that request from the copy. A
// session request with a new nonce starts a new session and forgets the copy, so the first
// request of a reopened link is never taken for a repeat of one from before. Without a
// session (at the start, or after a restart) it executes nothing and answers "no session". A
// session request of another protocol version is refused with this device's version (and a
// line on standard error), and leaves the device without a session.
//
// The request-counting faults of DeviceFaults act here. The memory and the log are borrowed
// and must outlive the link. Single-threaded.
#ifndef NEXOSIM_DEVICE_LINK_H_
#define NEXOSIM_DEVICE_LINK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "can/device_memory.h"
#include "nexosim/exec_log.h"
#include "nexosim/line_device.h"
#include "wire/frame_reader.h"

namespace nexosim {

// Counts are of read and write requests received whole, repeats included; session requests
// are not counted.
struct DeviceFaults {
  // Answer nothing after this many requests.
  std::optional<uint64_t> stop_after = std::nullopt;
  // Close the port when a request comes after this many.
  std::optional<uint64_t> close_after = std::nullopt;
  // After executing this many, restart without answering.
  std::optional<uint64_t> restart_after = std::nullopt;
  // Restart just before the request of this number arrives, as between two requests.
  std::optional<uint64_t> restart_before = std::nullopt;
  // Do not send the answer to the request of this number.
  std::optional<uint64_t> drop_answer = std::nullopt;
};

// What the device does besides the link when a new session starts and when it restarts (the
// firmware puts its CAN module in configuration mode at both). Either may be empty.
struct DeviceHooks {
  std::function<void()> session_start;
  std::function<void()> restart;
};

class DeviceLink final : public LineDevice {
 public:
  // exec_log may be null.
  DeviceLink(can::DeviceMemory& memory, const DeviceFaults& faults, ExecLog* exec_log,
             DeviceHooks hooks = {});

  Verdict Receive(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) override;

  // To call when no more bytes are on their way: a partial request that waits for bytes that
  // are not coming gives way to a whole one behind it, and a damaged request that no whole one
  // followed is reported, so that the host sends again at once.
  Verdict Idle(std::vector<uint8_t>& out) override;

  // True while bytes from the host make no whole request (yet).
  bool unframed() const override { return reader_.unframed(); }

  // To call when no byte has come for the stall gap (talvex/line_gap.h) while unframed(): as
  // Idle(), and the bytes that still make no request are given up and reported damaged.
  Verdict Stalled(std::vector<uint8_t>& out) override;

 private:
  Verdict Handle(const wire::RequestFrame& request, std::vector<uint8_t>& out);
  void OpenSession(const wire::RequestFrame& request, std::vector<uint8_t>& out);
  // Executes the request and keeps its answer as the last answer; false when nothing ran.
  bool Execute(const wire::RequestFrame& request);
  // As a reset: the session and the kept answer are gone.
  void Restart();
  void ReportDamage(std::vector<uint8_t>& out);

  can::DeviceMemory& memory_;
  const DeviceFaults faults_;
  ExecLog* const exec_log_;
  const DeviceHooks hooks_;

  wire::RequestReader reader_;
  std::optional<uint32_t> session_;
  struct LastAnswer {
    uint8_t sequence = 0;
    uint32_t request_crc = 0;
    std::vector<uint8_t> frame;
  };
  std::optional<LastAnswer> last_;
  std::vector<uint8_t> data_;
  uint64_t requests_ = 0;
  uint64_t executed_ = 0;
  bool silent_ = false;
};

}  // namespace nexosim

#endif  // NEXOSIM_DEVICE_LINK_H_
