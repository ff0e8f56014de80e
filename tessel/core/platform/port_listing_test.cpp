#include <gtest/gtest.h>

#include "tessel/core/platform/port_listing_linux.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// A machine's tables in a folder: a USB serial adapter with a stable name, a legacy port with
// no UART behind it and one with, a port of the serial core, an adapter whose driver is not
// told, a virtual terminal, and three network interfaces, two of them CAN.
class PortListingTest : public ::testing::Test {
 protected:
  PortListingTest() {
    const fs::path root = dir_.path();
    tables_ = {root / "sys/class/tty", root / "sys/class/net", root / "dev/serial/by-id",
               root / "dev"};
    Tty("ttyUSB0", "ftdi_sio", "");
    Tty("ttyS0", "serial8250", "0");
    Tty("ttyS1", "serial8250", "4");
    Tty("ttyACM0", "", "");
    SerialCorePort("ttyS2", "serial");
    fs::create_directories(tables_.tty_classes / "tty1");
    dir_.Write("dev/ttyUSB0", "");
    fs::create_directories(tables_.stable_names);
    fs::create_symlink("../../ttyUSB0", tables_.stable_names / "usb-FTDI_FT232R_A1B2-if00-port0");
    Net("can0", "280", "up");
    Net("eth0", "1", "up");
    Net("vcan1", "280", "unknown");
  }

  void Tty(const std::string& name, const std::string& driver, const std::string& type) {
    const fs::path device = dir_.path() / "sys/devices" / name;
    fs::create_directories(device);
    if (!driver.empty()) {
      fs::create_directories(dir_.path() / "sys/bus/drivers" / driver);
      fs::create_symlink(dir_.path() / "sys/bus/drivers" / driver, device / "driver");
    }
    fs::create_directories(tables_.tty_classes / name);
    fs::create_directory_symlink(device, tables_.tty_classes / name / "device");
    if (!type.empty()) dir_.Write(tables_.tty_classes / name / "type", type + "\n");
  }

  // A port of the serial core (Linux 6.5 on): its device is the core's "port" under "ctrl", on
  // the serial-base bus, below the hardware's own device and driver.
  void SerialCorePort(const std::string& name, const std::string& driver) {
    const fs::path hardware = dir_.path() / "sys/devices/pnp0/00:02";
    const fs::path port = hardware / "00:02:0/00:02:0.0";
    fs::create_directories(port);
    for (const auto& [device, target] :
         {std::pair{hardware, "sys/bus/pnp/drivers/" + driver},
          {hardware / "00:02:0", std::string("sys/bus/serial-base/drivers/ctrl")},
          {port, std::string("sys/bus/serial-base/drivers/port")}}) {
      fs::create_directories(dir_.path() / target);
      fs::create_symlink(dir_.path() / target, device / "driver");
    }
    fs::create_directories(tables_.tty_classes / name);
    fs::create_directory_symlink(port, tables_.tty_classes / name / "device");
    dir_.Write(tables_.tty_classes / name / "type", "4\n");
  }

  void Net(const std::string& name, const std::string& type, const std::string& state) {
    dir_.Write(tables_.net_classes / name / "type", type + "\n");
    dir_.Write(tables_.net_classes / name / "operstate", state + "\n");
  }

  std::string Dev(const std::string& name) const { return (tables_.devices / name).string(); }

  test_support::TempDir dir_;
  PortTables tables_;
};

TEST_F(PortListingTest, SerialDevicesWithDriversAndStableNamesAndTheCanInterfaces) {
  const PortList list = ListPortsIn(tables_);
  const std::string stable = (tables_.stable_names / "usb-FTDI_FT232R_A1B2-if00-port0").string();
  EXPECT_EQ(list.serial, (std::vector<SerialDevice>{{Dev("ttyACM0"), "", {}},
                                                    {Dev("ttyS1"), "serial8250", {}},
                                                    {Dev("ttyS2"), "serial", {}},
                                                    {Dev("ttyUSB0"), "ftdi_sio", {stable}}}));
  EXPECT_EQ(list.can, (std::vector<CanInterface>{{"can0", "up"}, {"vcan1", "unknown"}}));
}

TEST_F(PortListingTest, NoTablesAtAllListNothing) {
  const PortList list = ListPortsIn(
      {dir_.path() / "none", dir_.path() / "none", dir_.path() / "none", dir_.path() / "none"});
  EXPECT_TRUE(list.serial.empty());
  EXPECT_TRUE(list.can.empty());
  EXPECT_EQ(PortListText(list),
            "Serial devices (--port DEVICE, or --port slcan:DEVICE for a serial-line CAN "
            "adapter):\n  none\nCAN interfaces of the kernel:\n  none\n");
}

TEST(PortListTextTest, OneDeviceALineItsStableNamesBelowIt) {
  const PortList list{{{"/dev/ttyACM0", "", {}},
                       {"/dev/ttyUSB10", "cp210x", {"/dev/serial/by-id/a", "/dev/serial/by-id/b"}}},
                      {{"can0", "up"}, {"can1", ""}}};
  EXPECT_EQ(PortListText(list),
            "Serial devices (--port DEVICE, or --port slcan:DEVICE for a serial-line CAN "
            "adapter):\n"
            "  /dev/ttyACM0   driver unknown\n"
            "  /dev/ttyUSB10  cp210x\n"
            "                 also /dev/serial/by-id/a\n"
            "                 also /dev/serial/by-id/b\n"
            "CAN interfaces of the kernel:\n"
            "  can0  up\n"
            "  can1\n");
}

}  // namespace
}  // namespace tessel
