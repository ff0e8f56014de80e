// link.h: one open link, the host side of the wire protocol over one serial port.
//
// Each read or write is one request and its answer, tried 1 + max(retries, 0) times. An
// attempt ends with the answer, or after the link's time-out without one. Within it, the
// request is sent again at once whenever the device reports it damaged, an answer arrives
// damaged, or the rest of a frame has not come within its line time and the stall gap
// (line_gap.h) after the last bytes that did, a bounded number of times. Reads take whole
// answers where they can: the answer looked for, for as long as a device as quick as the line
// would take to send it, and then the rest of a frame by the size its header tells. A new request
// gets the next sequence number; every attempt and every resend of it repeats that number, so the
// device answers a repeat from its copy of the last answer and never executes a request twice.
//
// While the line has spoilt nothing in the last 256 exchanges, reads take whole answers as above;
// once it has, they take the shortest answer first and the rest by its header, so that a
// damaged-request report (shorter than most answers) is acted on when it comes, not when a whole
// answer would be due. A read of a whole answer also ends when its bytes pause for the stall
// gap: a shorter answer, or one that lost a byte, costs that gap, not the rest of the wait.
//
// Before the first request, and after the device reports that it has no session (it
// restarted), the link opens a session with a fresh random nonce; the device then forgets the
// answer it kept, so a sequence number of an earlier link can never be taken for a repeat. The
// session request tells the protocol's version; a device of another version (one of the first
// version is told by its damaged-request report) makes every call fail with TALVEX_ERR_VERSION,
// and the link writes one line to standard error naming both versions.
//
// Results are those of talvex.h. Thread-safe: calls on one link are taken one at a time;
// Close() may come from another thread while a call is in flight.
#ifndef TALVEX_LINK_H_
#define TALVEX_LINK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "serial/deadline.h"
#include "serial/serial_port.h"
#include "talvex/memory_link.h"
#include "talvex/trace.h"
#include "wire/frame_reader.h"

namespace talvex {

class Link final : public MemoryLink {
 public:
  // port_name: as given to OpenNexo, for the line on standard error.
  Link(int32_t handle, std::string port_name, std::unique_ptr<serial::SerialPort> port,
       int32_t bit_rate, int32_t time_out_ms);

  // Ends a call in flight at once (it returns TALVEX_ERR_PORT_LOST), waits until it has let go
  // of the port, and closes the port; later calls return TALVEX_ERR_UNKNOWN_HANDLE. Once only;
  // always 1.
  int16_t Close() override;

  int16_t Read(uint16_t address, uint8_t count, int16_t retries, uint8_t* buffer) override;
  int16_t Write(uint16_t address, std::span<const uint8_t> data, int16_t retries) override;

 private:
  // One request on the wire and what its answer must be.
  struct Exchange {
    TraceSubject subject;
    std::vector<uint8_t> frame;
    size_t answer_count = 0;  // data bytes of a good answer
    uint32_t nonce = 0;       // session requests: echoed in the answer
    int transmissions = 0;
  };
  enum class Outcome { kAnswered, kTimeout, kDamaged, kLost, kOtherVersion };
  struct Result {
    Outcome outcome;
    wire::Status status = wire::Status::kOk;
    uint8_t device_version = 0;  // kOtherVersion
  };

  int16_t Transfer(wire::Command command, uint16_t address, uint8_t count,
                   std::span<const uint8_t> data, int16_t retries, uint8_t* buffer);
  int16_t OpenSession(int16_t retries);
  Exchange DataExchange(wire::Command command, uint16_t address, uint8_t count,
                        std::span<const uint8_t> data);
  Result Run(Exchange& exchange, int16_t retries);
  // Sends the exchange's frame, waiting at most timeout_ms for room.
  serial::IoStatus Send(Exchange& exchange, int attempt, int timeout_ms);
  // Waits for the answer until the attempt's deadline, asking again as the class comment says.
  Result Await(Exchange& exchange, int attempt, const serial::Deadline& deadline, bool& heard);
  bool IsAnswerTo(const Exchange& exchange, const wire::AnswerFrame& answer) const;
  // The version of a device that refused the session, from its answer; 0 when it did not.
  static uint8_t OtherVersion(const Exchange& exchange, const wire::AnswerFrame& answer);
  // During a session exchange: whether what arrived holds a first-version device's report.
  bool HeardVersion1Device();
  uint8_t NextSequence();
  // The result of talvex.h for an exchange that got no answer.
  static int16_t FailureOf(Outcome outcome);

  const int32_t handle_;
  const std::string port_name_;
  const int32_t bit_rate_;
  const std::chrono::microseconds stall_gap_;
  const int stall_gap_ms_;  // rounded up, for the port's reads
  const int32_t time_out_ms_;

  std::mutex mutex_;
  std::unique_ptr<serial::SerialPort> port_;  // null once closed; reset only by Close()
  wire::AnswerReader reader_;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> answer_data_;    // data of the last good answer
  std::vector<uint8_t> session_bytes_;  // what arrived during the session exchange in flight
  // Exchanges answered since the line last spoilt one; whole-answer reads from kCleanRun on.
  int clean_run_;
  uint8_t last_sequence_ = 0;
  bool session_open_ = false;
  bool lost_ = false;
  bool version_told_ = false;  // the line on standard error is written once per link
};

}  // namespace talvex

#endif  // TALVEX_LINK_H_
