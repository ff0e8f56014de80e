#include "tessel/core/command_line/json_result.h"

#include <cstdio>

namespace tessel {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the UTF-8 sequence at text[i], 0 when it is none (overlong forms, surrogates
// and code points past U+10FFFF included).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, i);
      out += length ? text.substr(i, length) : kReplacement;
      i += length ? length : 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kComplete:
      return "complete";
    case Outcome::kError:
      return "failed";
    case Outcome::kAborted:
      return "stopped";
    case Outcome::kTimedOut:
      return "timed out";
    case Outcome::kNoValidFile:
      return "invalid file";
    case Outcome::kBadSetting:
      return "bad settings";
    case Outcome::kPortBusy:
      return "port busy";
  }
  return "failed";
}

std::string JsonResult(const RunResult& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  std::string json = "{\"outcome\": " + Quoted(OutcomeName(r.outcome)) +
                     ", \"exit_status\": " + std::to_string(r.exit_status) +
                     ", \"bytes\": " + std::to_string(r.bytes) + ", \"seconds\": " + seconds +
                     ", \"port\": " + Quoted(r.port) + ", \"regions\": [";
  for (std::size_t i = 0; i < r.regions.size(); ++i) {
    const RunResult::Region& region = r.regions[i];
    if (i > 0) json += ", ";
    json += "{\"start\": " + std::to_string(region.start) +
            ", \"end\": " + std::to_string(region.end) +
            ", \"bytes\": " + std::to_string(region.bytes) + "}";
  }
  json += "]";
  if (!r.sha256.empty()) json += ", \"sha256\": " + Quoted(r.sha256);
  if (const std::optional<TargetVerdict>& v = r.target_verdict) {
    json += ", \"target_verdict\": {\"verdict\": " +
            (v->code ? std::to_string(*v->code) : std::string("null")) +
            ", \"words\": " + Quoted(VerdictWords(*v));
    if (v->code) {
      json += ", \"target_sum\": " + std::to_string(v->target_sum) +
              ", \"target_bytes\": " + std::to_string(v->target_bytes);
    }
    json += ", \"host_sum\": " + std::to_string(v->host_sum) +
            ", \"host_bytes\": " + std::to_string(v->host_bytes) + "}";
  }
  if (r.outcome != Outcome::kComplete) json += ", \"reason\": " + Quoted(r.reason);
  return json + "}\n";
}

}  // namespace tessel
