// frame_journal.h: TALVEX_LOG=FILE, the host's record of the frames of its adapter ports.
//
// One candump log line per frame that a module put on the bus or received, flushed as written
// (the format of nexosim's --log, interface name "slcan0" for adapter ports, the interface's
// own for SocketCAN ports): on real hardware there is no simulator log. One journal per process,
// shared by every adapter port; the file is created (or truncated) when the first adapter port
// opens. Thread-safe.
#ifndef TALVEX_FRAME_JOURNAL_H_
#define TALVEX_FRAME_JOURNAL_H_

#include <memory>
#include <mutex>
#include <string>

#include "can/can_frame.h"
#include "candump/candump_writer.h"

namespace talvex {

inline constexpr std::string_view kJournalInterface = "slcan0";

class FrameJournal {
 public:
  // The process's journal; nullptr with `error` empty when TALVEX_LOG is not set, nullptr with
  // `error` set when the file cannot be created (a later call tries again).
  static std::shared_ptr<FrameJournal> FromEnvironment(std::string* error);

  // `time` since the Unix epoch. The first failed write is told on standard error, once.
  void Write(const can::CanFrame& frame, can::Nanos time) { Write(frame, time, kJournalInterface); }
  // The line names `interface`.
  void Write(const can::CanFrame& frame, can::Nanos time, std::string_view interface);

 private:
  explicit FrameJournal(std::unique_ptr<candump::CandumpLogWriter> writer)
      : writer_(std::move(writer)) {}

  std::mutex mutex_;
  std::unique_ptr<candump::CandumpLogWriter> writer_;
  bool failure_told_ = false;
};

}  // namespace talvex

#endif  // TALVEX_FRAME_JOURNAL_H_
