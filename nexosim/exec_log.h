// exec_log.h: one line per request the device executed, for tests that prove at-most-once.
//
//   seq=5 cmd=write addr=0x0F70 count=3
//
// Each line is flushed as it is written, so a reader sees it while the simulator runs.
#ifndef NEXOSIM_EXEC_LOG_H_
#define NEXOSIM_EXEC_LOG_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "wire/wire_format.h"

namespace nexosim {

class ExecLog {
 public:
  // nullptr when the file cannot be created.
  static std::unique_ptr<ExecLog> Create(const std::string& path);
  ~ExecLog();
  ExecLog(const ExecLog&) = delete;
  ExecLog& operator=(const ExecLog&) = delete;

  void Executed(uint8_t sequence, wire::Command command, uint16_t address, uint8_t count);

 private:
  explicit ExecLog(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace nexosim

#endif  // NEXOSIM_EXEC_LOG_H_
