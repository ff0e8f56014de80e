#include "tessel/core/face/log_window_notice.h"

#include "tessel/core/face/transfer_summary.h"

namespace tessel {

std::string WithNotice(const std::string& log, const std::string& line) {
  return log + line + "\r\n";
}

std::optional<std::string> EndNotice(const FrontEnd::Payload& payload) {
  if (!payload.finished) return std::nullopt;
  return FormatTransferSummary({payload.sent, payload.total, payload.elapsed_s});
}

}  // namespace tessel
