#include "candump/candump_writer.h"

#include <cerrno>
#include <cstring>

namespace candump {

std::unique_ptr<CandumpLogWriter> CandumpLogWriter::Open(const std::string& path,
                                                         std::string* error,
                                                         std::string_view interface) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    *error = path + ": cannot create: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CandumpLogWriter>(new CandumpLogWriter(file, path, interface));
}

CandumpLogWriter::~CandumpLogWriter() { std::fclose(file_); }

void CandumpLogWriter::Write(const LoggedFrame& logged, std::string_view interface) {
  if (!error_.empty()) return;
  const std::string line = FormatCandumpLine(logged, interface) + '\n';
  if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    error_ = path_ + ": write failed: " + std::strerror(errno);
  }
}

}  // namespace candump
