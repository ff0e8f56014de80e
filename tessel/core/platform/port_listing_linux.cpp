#include "tessel/core/platform/port_listing_linux.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

namespace tessel {
namespace {

namespace fs = std::filesystem;

// ARPHRD_CAN of <linux/if_arp.h>, as /sys/class/net/NAME/type gives it.
constexpr const char* kCanInterfaceType = "280";
// PORT_UNKNOWN of the serial core, as /sys/class/tty/NAME/type gives it.
constexpr const char* kNoUart = "0";

// The first line of a small sysfs file; empty when there is none.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The entries of `folder`, sorted by name; none when it cannot be read.
std::vector<fs::directory_entry> Entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// The stable names of each device they point at, by the device's canonical path.
std::map<fs::path, std::vector<std::string>> StableNames(const fs::path& folder) {
  std::map<fs::path, std::vector<std::string>> names;
  for (const fs::directory_entry& link : Entries(folder)) {
    std::error_code error;
    const fs::path target = fs::canonical(link.path(), error);
    if (!error) names[target].push_back(link.path().string());
  }
  return names;
}

// The driver of a tty's device. Since Linux 6.5 a serial port's device is the serial core's own
// ("port", under "ctrl"), on the serial-base bus; the hardware's driver is further up.
std::string DriverOf(fs::path device) {
  constexpr int kMostLevels = 4;
  for (int level = 0; level < kMostLevels; ++level) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (error) return "";
    if (driver.string().find("/serial-base/") == std::string::npos) {
      return driver.filename().string();
    }
    device /= "..";
  }
  return "";
}

}  // namespace

PortList ListPorts() { return ListPortsIn(PortTables{}); }

PortList ListPortsIn(const PortTables& tables) {
  PortList list;
  const auto stable = StableNames(tables.stable_names);
  for (const fs::directory_entry& tty : Entries(tables.tty_classes)) {
    std::error_code error;
    if (!fs::exists(tty.path() / "device", error)) continue;  // a virtual terminal, a pty
    if (fs::exists(tty.path() / "type", error) && FirstLine(tty.path() / "type") == kNoUart) {
      continue;
    }
    SerialDevice device;
    const fs::path path = tables.devices / tty.path().filename();
    device.path = path.string();
    device.driver = DriverOf(tty.path() / "device");
    const fs::path canonical = fs::weakly_canonical(path, error);
    if (auto it = stable.find(error ? path : canonical); it != stable.end()) {
      device.stable_names = it->second;
    }
    list.serial.push_back(std::move(device));
  }
  for (const fs::directory_entry& net : Entries(tables.net_classes)) {
    if (FirstLine(net.path() / "type") != kCanInterfaceType) continue;
    list.can.push_back({net.path().filename().string(), FirstLine(net.path() / "operstate")});
  }
  return list;
}

}  // namespace tessel
