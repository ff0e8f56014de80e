// candump_log.h: candump log files, read for injection and written as the bus log.
#ifndef NEXO_CAN_CANDUMP_LOG_H_
#define NEXO_CAN_CANDUMP_LOG_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nexo/can/candump_format.h"
#include "nexo/can/simulated_bus.h"

namespace nexo::can {

// Reads every frame of a candump log; blank lines are skipped. Each frame's offset is its time
// after the first line's (0 for a time before it). On a bad line, fails with the line number
// and the reason in `error`, and `frames` is left as it was.
bool ReadCandumpFile(const std::string& path, std::vector<InjectedFrame>* frames,
                     std::string* error);

// Appends one line per frame and flushes it, so that the log is whole however nexosim ends.
// A failed write is kept, not retried: Error() then tells it.
class CandumpLogWriter {
 public:
  // Creates or truncates the file; nullptr with `error` set when it cannot. Every line names
  // `interface`.
  static std::unique_ptr<CandumpLogWriter> Open(const std::string& path, std::string* error,
                                                std::string_view interface = kLogInterface);
  ~CandumpLogWriter();
  CandumpLogWriter(const CandumpLogWriter&) = delete;
  CandumpLogWriter& operator=(const CandumpLogWriter&) = delete;

  void Write(const LoggedFrame& logged);
  // Empty while every write succeeded.
  const std::string& Error() const { return error_; }

 private:
  CandumpLogWriter(std::FILE* file, std::string path, std::string_view interface)
      : file_(file), path_(std::move(path)), interface_(interface) {}

  std::FILE* file_;
  std::string path_;
  std::string interface_;
  std::string error_;
};

}  // namespace nexo::can

#endif  // NEXO_CAN_CANDUMP_LOG_H_
