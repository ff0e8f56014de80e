#include "vireo/memio.h"

#include "automation/error.h"

namespace vireo {
namespace {

// The transfer buffer of a read holds this many bytes beyond the count.
constexpr int32_t kReadSlack = 7;

DeviceRequest MakeRequest(uint8_t command, uint8_t count, int16_t address, int16_t retries) {
  DeviceRequest request{};
  request.Command = command;
  request.ByteCount = count;
  request.Reserved = 0;
  request.Address = address;  // sign-extended
  request.Option1 = 1;
  request.Option2 = 1;
  request.Retries = retries;
  return request;
}

}  // namespace

int16_t ReadDeviceMemory(Talvex& talvex, int32_t handle, int16_t retries, int16_t address,
                         const uint8_t& count, automation::ByteArray& data) {
  automation::ByteArray buffer = automation::ByteArray::WithBounds(0, count + kReadSlack - 1);
  const DeviceRequest request = MakeRequest(TALVEX_READ_DATA_MEMORY, count, address, retries);
  const int16_t result = talvex.ReadNexo(handle, &request, buffer.data());
  data = std::move(buffer);
  return result;
}

int16_t WriteDeviceMemory(Talvex& talvex, int32_t handle, int16_t retries, int16_t address,
                          uint8_t count, const automation::ByteArray& data) {
  // The library reads `count` bytes from element 0 on: they must be there.
  if (!data.HasIndex(0) || (count > 0 && !data.HasIndex(count - 1))) {
    throw automation::SubscriptOutOfRange();
  }
  automation::ByteArray copy = data;
  const DeviceRequest request = MakeRequest(TALVEX_WRITE_DATA_MEMORY, count, address, retries);
  // Element 0, not the first element: an array may have a lower bound below 0.
  return talvex.WriteNexo(handle, &request, &copy[0]);
}

}  // namespace vireo
