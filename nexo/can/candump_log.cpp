/*
 * Reads a whole log into frames with relative offsets, and writes frames to a log one line at a
 * time. Reading gathers frames in a local vector and hands them over only after the last line
 * parsed. The writer exists only with an open file, which its destructor closes.
 */
#include "nexo/can/candump_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace nexo::can {

bool ReadCandumpFile(const std::string& path, std::vector<InjectedFrame>* frames,
                     std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::vector<InjectedFrame> read;
  std::optional<Nanos> first;
  std::string line;
  // Blank lines count too, so the number in an error matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    LoggedFrame logged;
    std::string reason;
    if (!ParseCandumpLine(line, &logged, &reason)) {
      *error = path + ":" + std::to_string(number) + ": " + reason;
      return false;
    }
    if (!first) first = logged.time;
    // With a first time of 100.0 s, 100.5 gives 500 ms and 99.9 gives 0.
    read.push_back({std::max(Nanos(0), logged.time - *first), logged.frame});
  }
  // getline() stops alike at the end of the file and on a read error; bad() tells them apart.
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  frames->insert(frames->end(), read.begin(), read.end());
  return true;
}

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

void CandumpLogWriter::Write(const LoggedFrame& logged) {
  // After the first failure nothing more is written, so its reason stays.
  if (!error_.empty()) return;
  const std::string line = FormatCandumpLine(logged, interface_) + '\n';
  if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
    error_ = path_ + ": write failed: " + std::strerror(errno);
  }
}

}  // namespace nexo::can
