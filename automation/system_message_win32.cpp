/*
 * Asks Windows for the text of an error code, trims its end, and falls back to the bare number.
 */
#include "automation/system_message_win32.h"

namespace automation {

std::string SystemMessage(DWORD code) {
  char text[512];
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              code, 0, text, sizeof text, nullptr);
  // Trimming may use up the whole text, which then also gets the fallback.
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == ' ')) {
    --size;
  }
  return size > 0 ? std::string(text, size) : "error " + std::to_string(code);
}

}  // namespace automation
