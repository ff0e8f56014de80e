// link_failure.h: why a register transfer over an open port failed, in words for the user.
//
// ReadNexo and WriteNexo tell a failure by their result only. The component adds what the user
// can act on: the device that the port's name stands for (TALVEX_COMn, else /dev/ttyS(n-1)), the
// rate and the time-out, and what to look at. The text goes beside "Communication failure", never
// into it, and names no number of the library's own.
#ifndef VIREO_LINK_FAILURE_H_
#define VIREO_LINK_FAILURE_H_

#include <cstdint>
#include <string>

namespace vireo {

// "no answer from /dev/ttyUSB0 at 57600 bit/s within 1000 ms: ...", for the device or adapter
// that port `port_name` ("COM2") stands for.
std::string NoAnswerReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms);

// `result` (0 or less) of ReadNexo or WriteNexo on port `port_name`.
std::string LinkFailureReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms,
                              int32_t result);

// `result` (0 or less) of CloseNexo on port `port_name`: "the adapter at /dev/ttyACM0 still held
// 3 frames it never sent", beside "Port not open or invalid handle".
std::string CloseFailureReason(const std::string& port_name, int32_t result);

}  // namespace vireo

#endif  // VIREO_LINK_FAILURE_H_
