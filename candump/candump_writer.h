// candump_writer.h: writes a bus log as a candump log file, one line per frame.
#ifndef CANDUMP_CANDUMP_WRITER_H_
#define CANDUMP_CANDUMP_WRITER_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "candump/candump_format.h"

namespace candump {

// Appends one line per frame and flushes it, so that the log is whole however its program ends.
// A failed write is kept, not retried: Error() then tells it.
class CandumpLogWriter {
 public:
  // Creates or truncates the file; nullptr with `error` set when it cannot. Every line names
  // `interface`.
  static std::unique_ptr<CandumpLogWriter> Open(const std::string& path, std::string* error,
                                                std::string_view interface);
  ~CandumpLogWriter();
  CandumpLogWriter(const CandumpLogWriter&) = delete;
  CandumpLogWriter& operator=(const CandumpLogWriter&) = delete;

  void Write(const LoggedFrame& logged) { Write(logged, interface_); }
  // The line names `interface` instead.
  void Write(const LoggedFrame& logged, std::string_view interface);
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

}  // namespace candump

#endif  // CANDUMP_CANDUMP_WRITER_H_
