// recording_talvex.h: a TALVEX for tests that records every call and answers from a scripted
// device memory.
//
// Built as its own libtalvex.so (in bin/recording/) and loaded only through the component's
// real binding; a test reaches the state through RecordingTalvexState(), found with dlsym.
#ifndef VIREO_TESTING_RECORDING_TALVEX_H_
#define VIREO_TESTING_RECORDING_TALVEX_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vireo::testing {

enum class TalvexFunction { kOpen, kClose, kRead, kWrite };

struct RecordedCall {
  TalvexFunction function = TalvexFunction::kOpen;
  std::string port_name;              // OpenNexo
  int32_t bit_rate = 0;               // OpenNexo
  int32_t time_out = 0;               // OpenNexo
  int32_t handle = 0;                 // the three others
  std::array<uint8_t, 12> request{};  // ReadNexo, WriteNexo: the record as handed over
  std::vector<uint8_t> data;          // WriteNexo: the ByteCount bytes handed over
  int32_t result = 0;
};

struct RecordingState {
  std::vector<RecordedCall> calls;
  // Device memory by 16-bit address; reads answer from it and successful writes change it.
  std::array<uint8_t, 0x10000> memory{};
  // Result to give, once, for the call with this index (its position in `calls`); a result of
  // 0 or less leaves memory and buffer untouched.
  std::map<size_t, int32_t> scripted_results;
  int32_t next_handle = 1;
  // The device's own behaviour, called after each call is recorded with a copy of it; it may
  // change memory and scripted_results (for instance clear a bit the host polls), not calls.
  std::function<void(const RecordedCall&)> after_call;

  void Reset() { *this = RecordingState(); }
  // The next call gives `result`.
  void FailNextCall(int32_t result) { scripted_results[calls.size()] = result; }
  size_t CountOf(TalvexFunction function) const {
    size_t n = 0;
    for (const RecordedCall& c : calls) n += c.function == function;
    return n;
  }
};

}  // namespace vireo::testing

using RecordingTalvexStateFn = vireo::testing::RecordingState* (*)();
inline constexpr const char* kRecordingTalvexStateEntry = "RecordingTalvexState";

#endif  // VIREO_TESTING_RECORDING_TALVEX_H_
