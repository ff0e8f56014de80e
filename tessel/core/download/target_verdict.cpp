#include "tessel/core/download/target_verdict.h"

#include <cstdio>


namespace tessel {
namespace {

std::string Side(uint16_t sum, int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "sum 0x%04X over %lld data bytes", sum,
                static_cast<long long>(bytes));
  return text;
}

std::string HexId(int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
  return text;
}

}  // namespace

bool ReadVerdictFrame(const zantCAN::zantCANmsg& message, int32_t id, TargetVerdict& verdict) {
  if (message.CANId != id || !message.CANExtnd || message.CANRTR ||
      message.CANDatLen < kVerdictFrameLength ||
      !message.CANData.HasIndex(kVerdictCountByte + 2)) {
    return false;
  }
  const auto byte = [&](int i) -> uint32_t { return message.CANData[i]; };
  verdict.code = static_cast<uint8_t>(byte(kVerdictCodeByte));
  verdict.target_sum = static_cast<uint16_t>(byte(kVerdictSumByte) | byte(kVerdictSumByte + 1) << 8);
  verdict.target_bytes = byte(kVerdictCountByte) | byte(kVerdictCountByte + 1) << 8 |
                         byte(kVerdictCountByte + 2) << 16;
  return true;
}

std::string VerdictWords(const TargetVerdict& verdict) {
  if (!verdict.code) return "no verdict";
  switch (*verdict.code) {
    case kVerdictTaken:
      return "image taken, application marked valid";
    case kVerdictChecksumBad:
      return "checksum bad";
    case kVerdictRefused:
      return "bytes addressed where the loader does not write were refused";
    case kVerdictLost:
      return "frames were lost in the target's receive buffers";
  }
  return "verdict " + std::to_string(*verdict.code) + ", unknown";
}

std::string VerdictSentence(const TargetVerdict& verdict) {
  const std::string ours = "Tessel: " + Side(verdict.host_sum, verdict.host_bytes) + ".";
  if (!verdict.code) {
    return "No verdict from the target on identifier " + HexId(verdict.id) + " within " +
           std::to_string(verdict.waited_ms) + " ms. " + ours;
  }
  return "Target's verdict: " + VerdictWords(verdict) +
         ". Target: " + Side(verdict.target_sum, verdict.target_bytes) + "; " + ours;
}

}  // namespace tessel
