#include "nexosim/exec_log.h"

namespace nexosim {

std::unique_ptr<ExecLog> ExecLog::Create(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return nullptr;
  return std::unique_ptr<ExecLog>(new ExecLog(file));
}

ExecLog::~ExecLog() { std::fclose(file_); }

void ExecLog::Executed(uint8_t sequence, wire::Command command, uint16_t address, uint8_t count) {
  const char* name = command == wire::Command::kWriteData ? "write" : "read";
  std::fprintf(file_, "seq=%u cmd=%s addr=0x%04X count=%u\n", sequence, name, address, count);
  std::fflush(file_);
}

}  // namespace nexosim
