// open_failure.h: why OpenComm could not open its port, in words for the user.
//
// OpenNexo tells the failure by its result and leaves the system's reason in errno; the
// component adds the device that the port's name stands for, by the rule the library documents
// (TALVEX_COMn, else /dev/ttyS(n-1)). The text goes beside "Failed to open port", never into it.
#ifndef VIREO_OPEN_FAILURE_H_
#define VIREO_OPEN_FAILURE_H_

#include <cstdint>
#include <string>

namespace vireo {

// `port_name` as handed to OpenNexo ("COM2"), its bit rate and time-out, OpenNexo's result (0
// or less) and errno as the call left it (0: none).
std::string OpenFailureReason(const std::string& port_name, int32_t bit_rate, int32_t time_out_ms,
                              int32_t result, int system_error);

}  // namespace vireo

#endif  // VIREO_OPEN_FAILURE_H_
