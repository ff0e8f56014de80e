#include "vireo/testing/recording_talvex.h"

#include <cstring>

#include "talvex/talvex.h"

namespace {

using vireo::testing::RecordedCall;
using vireo::testing::RecordingState;
using vireo::testing::TalvexFunction;

RecordingState& State() {
  static RecordingState state;
  return state;
}

// The scripted result of the call about to be recorded, used up, or `fallback`.
int32_t ResultFor(int32_t fallback) {
  RecordingState& s = State();
  const auto it = s.scripted_results.find(s.calls.size());
  if (it == s.scripted_results.end()) return fallback;
  const int32_t result = it->second;
  s.scripted_results.erase(it);
  return result;
}

RecordedCall Transfer(TalvexFunction function, int32_t handle, const DeviceRequest* request) {
  RecordedCall call;
  call.function = function;
  call.handle = handle;
  std::memcpy(call.request.data(), request, sizeof *request);
  return call;
}

// Records `call`, then lets the device's behaviour run.
void Record(const RecordedCall& call) {
  RecordingState& s = State();
  s.calls.push_back(call);
  if (s.after_call) s.after_call(call);
}

bool InMemory(const DeviceRequest* request) {
  return request->Address >= 0 && request->Address + request->ByteCount <= 0x10000;
}

}  // namespace

extern "C" {

TALVEX_EXPORT RecordingState* RecordingTalvexState() { return &State(); }

int32_t OpenNexo(const char* port_name, int32_t bit_rate, int32_t time_out) {
  RecordingState& s = State();
  RecordedCall call;
  call.function = TalvexFunction::kOpen;
  call.port_name = port_name;
  call.bit_rate = bit_rate;
  call.time_out = time_out;
  call.result = ResultFor(s.next_handle);
  if (call.result > 0) s.next_handle = call.result + 1;
  Record(call);
  return call.result;
}

int16_t CloseNexo(int32_t handle) {
  RecordedCall call;
  call.function = TalvexFunction::kClose;
  call.handle = handle;
  call.result = ResultFor(1);
  Record(call);
  return static_cast<int16_t>(call.result);
}

int16_t ReadNexo(int32_t handle, const DeviceRequest* request, uint8_t* buffer) {
  RecordedCall call = Transfer(TalvexFunction::kRead, handle, request);
  call.result = ResultFor(InMemory(request) ? 1 : TALVEX_ERR_REFUSED);
  if (call.result > 0) {
    std::memcpy(buffer, State().memory.data() + request->Address, request->ByteCount);
  }
  Record(call);
  return static_cast<int16_t>(call.result);
}

int16_t WriteNexo(int32_t handle, const DeviceRequest* request, const uint8_t* data) {
  RecordedCall call = Transfer(TalvexFunction::kWrite, handle, request);
  call.data.assign(data, data + request->ByteCount);
  call.result = ResultFor(InMemory(request) ? 1 : TALVEX_ERR_REFUSED);
  if (call.result > 0) {
    std::memcpy(State().memory.data() + request->Address, data, request->ByteCount);
  }
  Record(call);
  return static_cast<int16_t>(call.result);
}

}  // extern "C"
