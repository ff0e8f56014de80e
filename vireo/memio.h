// memio.h: MEMIO, the component's only way into the interface device's data memory.
//
// Each call builds a fresh DeviceRequest and makes one TALVEX call; the result comes back
// unchanged (greater than zero is success), and neither raises an error of its own for a
// failed transfer. No state is kept.
#ifndef VIREO_MEMIO_H_
#define VIREO_MEMIO_H_

#include <cstdint>

#include "automation/byte_array.h"
#include "vireo/talvex_binding.h"

namespace vireo {

// Reads `count` bytes from `address` on. `data` is replaced by the whole transfer buffer,
// indexes 0 to count + 6, the byte at `address` at index 0, whatever the result.
int16_t ReadDeviceMemory(Talvex& talvex, int32_t handle, int16_t retries, int16_t address,
                         const uint8_t& count, automation::ByteArray& data);

// Writes data(0) to data(count - 1) from `address` on, from a private copy of `data`. Raises a
// subscript error before TALVEX is called when `data` does not hold those elements.
int16_t WriteDeviceMemory(Talvex& talvex, int32_t handle, int16_t retries, int16_t address,
                          uint8_t count, const automation::ByteArray& data);

}  // namespace vireo

#endif  // VIREO_MEMIO_H_
