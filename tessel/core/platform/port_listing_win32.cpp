// The serial devices from the registry's map of them (each value a driver's device name, its data
// the COM name); Windows has no CAN interfaces of its own.
#include <windows.h>

#include <algorithm>

#include "tessel/core/platform/port_listing.h"

namespace tessel {

PortList ListPorts() {
  PortList list;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return list;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[256];
    DWORD name_size = sizeof name;
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size) !=
        ERROR_SUCCESS) {
      break;
    }
    if (type != REG_SZ) continue;
    data[data_size] = 0;
    list.serial.push_back({reinterpret_cast<const char*>(data), name, {}});
  }
  RegCloseKey(key);
  std::sort(list.serial.begin(), list.serial.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return list;
}

}  // namespace tessel
