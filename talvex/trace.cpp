#include "talvex/trace.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace talvex {
namespace {

const char* CommandName(wire::Command command) {
  switch (command) {
    case wire::Command::kOpenSession:
      return "open-session";
    case wire::Command::kReadData:
      return "read";
    case wire::Command::kWriteData:
      return "write";
  }
  return "?";
}

const char* StatusName(wire::Status status) {
  switch (status) {
    case wire::Status::kOk:
      return "ok";
    case wire::Status::kRefused:
      return "refused";
    case wire::Status::kNoSession:
      return "no-session";
    case wire::Status::kDamagedRequest:
      return "damaged-request";
    case wire::Status::kOtherVersion:
      return "other-version";
    case wire::Status::kModuleStuck:
      return "module-stuck";
  }
  return "?";
}

// Writes "talvex <time> handle=<h> " and the formatted rest as one line.
__attribute__((format(printf, 2, 3))) void WriteLine(int32_t handle, const char* format, ...) {
  char line[256];
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  const time_t seconds = now.tv_sec;  // a long in Windows' timeval
  localtime_r(&seconds, &local);
  int used =
      std::snprintf(line, sizeof line, "talvex %02d:%02d:%02d.%06ld handle=%d ", local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec), handle);
  va_list args;
  va_start(args, format);
  used += std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used) - 1, format, args);
  va_end(args);
  used = std::min(used, static_cast<int>(sizeof line) - 1);  // a longer line is cut, not overrun
  line[used] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(used) + 1);
  (void)ignored;
}

void WriteSubject(const TraceSubject& subject, const char* direction, uint8_t sequence,
                  const char* tail) {
  WriteLine(subject.handle, "%s seq=%u cmd=%s addr=0x%04X count=%u %s", direction, sequence,
            CommandName(subject.command), subject.address, subject.count, tail);
}

}  // namespace

bool TraceEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TALVEX_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return enabled;
}

void TraceSent(const TraceSubject& subject, int attempt) {
  if (!TraceEnabled()) return;
  char tail[32];
  std::snprintf(tail, sizeof tail, "attempt=%d", attempt);
  WriteSubject(subject, "send", subject.sequence, tail);
}

void TraceReceived(const TraceSubject& subject, uint8_t sequence, wire::Status status) {
  if (!TraceEnabled()) return;
  char tail[32];
  std::snprintf(tail, sizeof tail, "status=%s", StatusName(status));
  WriteSubject(subject, "recv", sequence, tail);
}

void TraceDamaged(int32_t handle) {
  if (!TraceEnabled()) return;
  WriteLine(handle, "recv damaged");
}

void TraceAdapterSent(int32_t handle, std::string_view command) {
  if (!TraceEnabled()) return;
  WriteLine(handle, "send cmd=%.*s", static_cast<int>(command.size()), command.data());
}

void TraceAdapterReceived(int32_t handle, const char* kind, std::string_view text) {
  if (!TraceEnabled()) return;
  if (text.empty()) return WriteLine(handle, "recv %s", kind);
  WriteLine(handle, "recv %s=%.*s", kind, static_cast<int>(text.size()), text.data());
}

void TraceFrameSent(int32_t handle, std::string_view frame) {
  if (!TraceEnabled()) return;
  WriteLine(handle, "send frame=%.*s", static_cast<int>(frame.size()), frame.data());
}

}  // namespace talvex
