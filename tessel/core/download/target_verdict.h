// target_verdict.h: the target's answer to the end command, when the settings ask for one.
//
// The verdict frame, on the settings' verdict_id, extended, at least 6 bytes:
//   byte 0 verdict (TargetVerdictCode) | bytes 1-2 the target's 16-bit sum of the data bytes it
//   received, low byte first | bytes 3-5 the count of those bytes, low byte first
// Only verdict 0 lets the download end complete; any other, or none in time, fails it.
#ifndef TESSEL_CORE_DOWNLOAD_TARGET_VERDICT_H_
#define TESSEL_CORE_DOWNLOAD_TARGET_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "vireo/include/zantcan.h"

namespace tessel {

enum TargetVerdictCode : uint8_t {
  kVerdictTaken = 0,
  kVerdictChecksumBad = 1,
  kVerdictRefused = 2,
  kVerdictLost = 3,
};

inline constexpr int32_t kVerdictFrameLength = 6;
inline constexpr int kVerdictCodeByte = 0;
inline constexpr int kVerdictSumByte = 1;    // 2 bytes
inline constexpr int kVerdictCountByte = 3;  // 3 bytes

// What the target said, beside what the download sent.
struct TargetVerdict {
  int32_t id = 0;         // the identifier waited on
  int32_t waited_ms = 0;  // how long it was waited for
  std::optional<uint8_t> code;  // none: no verdict came in time
  uint16_t target_sum = 0;
  uint32_t target_bytes = 0;
  uint16_t host_sum = 0;  // the download's sum of the data bytes sent
  int64_t host_bytes = 0;

  bool taken() const { return code == kVerdictTaken; }
};

// Whether `message` is a verdict frame on `id`; then its code, sum and count go into `verdict`.
bool ReadVerdictFrame(const zantCAN::zantCANmsg& message, int32_t id, TargetVerdict& verdict);

// "image taken, application marked valid", "checksum bad", ...; "no verdict" without one.
std::string VerdictWords(const TargetVerdict& verdict);

// One sentence with the verdict in words and the sums and counts of both sides.
std::string VerdictSentence(const TargetVerdict& verdict);

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_TARGET_VERDICT_H_
