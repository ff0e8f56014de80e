// The four exported calls: argument checks, the handle table, and the link behind a handle.
#include "talvex/talvex.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "serial/serial_port.h"
#include "talvex/adapter_port.h"
#include "talvex/handle_table.h"
#include "talvex/link.h"
#include "talvex/port_name.h"
#include "talvex/socketcan_port.h"

namespace {

using talvex::HandleTable;
using talvex::Link;
using talvex::MemoryLink;

HandleTable& Links() {
  static HandleTable table;
  return table;
}

int32_t OpenFailure(serial::OpenError error) {
  switch (error) {
    case serial::OpenError::kBusy:
      return TALVEX_ERR_PORT_BUSY;
    case serial::OpenError::kBadBitRate:
      return TALVEX_ERR_BAD_ARGUMENT;
    case serial::OpenError::kNotAvailable:
    case serial::OpenError::kNone:
      break;
  }
  return TALVEX_ERR_OPEN_FAILED;
}

// The wire carries 16-bit addresses; no device memory lies beyond them.
std::optional<uint16_t> WireAddress(int32_t address) {
  if (address < 0 || address > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(address);
}

// A port of the third kind: the CAN module hosted here, on a SocketCAN interface.
int32_t OpenSocketCanPort(const char* port_name, const std::string& interface, int32_t time_out) {
  int32_t failure = TALVEX_ERR_BAD_ARGUMENT;
  std::optional<talvex::AdapterPortSettings> settings =
      talvex::AdapterSettings(port_name, time_out, &failure, talvex::kDefaultSocketCanWindow);
  if (!settings) return failure;
  const int32_t handle = Links().NewHandle();
  if (handle == 0) return TALVEX_ERR_OPEN_FAILED;
  settings->bus.handle = handle;
  std::shared_ptr<MemoryLink> link = talvex::OpenSocketCanLink(interface, std::move(*settings));
  if (!link) return TALVEX_ERR_OPEN_FAILED;  // errno tells why
  Links().Insert(handle, std::move(link));
  return handle;
}

}  // namespace

extern "C" {

int32_t OpenNexo(const char* port_name, int32_t bit_rate, int32_t time_out) {
  std::optional<std::string> path = talvex::ResolvePortName(port_name);
  if (!path || bit_rate <= 0 || time_out < 0) return TALVEX_ERR_BAD_ARGUMENT;
  if (const std::optional<std::string> interface = talvex::SocketCanInterface(*path)) {
    return OpenSocketCanPort(port_name, *interface, time_out);
  }
  // A port of the second kind: the CAN module hosted here, on an adapter.
  const std::optional<std::string> adapter = talvex::AdapterDevice(*path);
  std::optional<talvex::AdapterPortSettings> settings;
  if (adapter) {
    int32_t failure = TALVEX_ERR_BAD_ARGUMENT;
    settings = talvex::AdapterSettings(port_name, time_out, &failure);
    if (!settings) return failure;
  }
  serial::OpenError error;
  std::unique_ptr<serial::SerialPort> port =
      serial::SerialPort::Open(adapter ? *adapter : *path, bit_rate, &error);
  if (!port) return OpenFailure(error);
  const int32_t handle = Links().NewHandle();
  if (handle == 0) return TALVEX_ERR_OPEN_FAILED;
  if (settings) settings->bus.handle = handle;
  std::shared_ptr<MemoryLink> link =
      adapter ? talvex::OpenAdapterLink(std::move(port), std::move(*settings))
              : std::make_shared<Link>(handle, port_name, std::move(port), bit_rate, time_out);
  if (!link) return TALVEX_ERR_TIMEOUT;
  Links().Insert(handle, std::move(link));
  return handle;
}

int16_t CloseNexo(int32_t handle) {
  std::shared_ptr<MemoryLink> link = Links().Remove(handle);
  if (!link) return TALVEX_ERR_UNKNOWN_HANDLE;
  return link->Close();
}

int16_t ReadNexo(int32_t handle, const DeviceRequest* request, uint8_t* buffer) {
  std::shared_ptr<MemoryLink> link = Links().Find(handle);
  if (!link) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (request == nullptr || request->Command != TALVEX_READ_DATA_MEMORY ||
      (buffer == nullptr && request->ByteCount > 0)) {
    return TALVEX_ERR_BAD_ARGUMENT;
  }
  std::optional<uint16_t> address = WireAddress(request->Address);
  if (!address) return TALVEX_ERR_REFUSED;
  return link->Read(*address, request->ByteCount, request->Retries, buffer);
}

int16_t WriteNexo(int32_t handle, const DeviceRequest* request, const uint8_t* data) {
  std::shared_ptr<MemoryLink> link = Links().Find(handle);
  if (!link) return TALVEX_ERR_UNKNOWN_HANDLE;
  if (request == nullptr || request->Command != TALVEX_WRITE_DATA_MEMORY ||
      (data == nullptr && request->ByteCount > 0)) {
    return TALVEX_ERR_BAD_ARGUMENT;
  }
  std::optional<uint16_t> address = WireAddress(request->Address);
  if (!address) return TALVEX_ERR_REFUSED;
  return link->Write(*address, std::span<const uint8_t>(data, request->ByteCount),
                     request->Retries);
}

}  // extern "C"
