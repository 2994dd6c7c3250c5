#include "host/commissioning/serial_port_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/testing/scratch_files.h"

namespace fs = std::filesystem;

namespace {

// A system tree as sysfs and udev lay it out, in a scratch directory.
class FakeSystem {
 public:
  explicit FakeSystem(const std::string& name) : root_(ScratchPath(name)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev/serial/by-id");
  }
  std::string Root() const { return root_.string(); }

  // A tty; with a driver it stands for a device (sys/devices/NAME-device, linked as the
  // tty's "device"). `type`: the serial core's UART type, none for drivers that have no
  // such file.
  void Tty(const std::string& name, const std::string& driver, const char* type = nullptr,
           bool node = true) {
    const fs::path tty = root_ / "sys/class/tty" / name;
    fs::create_directories(tty);
    if (!driver.empty()) {
      fs::create_directories(root_ / "sys/devices" / (name + "-device"));
      fs::create_symlink("../../../devices/" + name + "-device", tty / "device");
      fs::create_symlink("../../bus/usb-serial/drivers/" + driver,
                         root_ / "sys/devices" / (name + "-device/driver"));
    }
    if (type != nullptr) std::ofstream(tty / "type") << type << "\n";
    if (node) std::ofstream(root_ / "dev" / name);
  }
  // A UART as Linux 6.5 on shows it: the tty's device is a port of the serial-base bus
  // (driver "port") below its controller, whose driver names the hardware.
  void SerialBaseUart(const std::string& name, const std::string& controllerDriver) {
    const fs::path controller = root_ / "sys/devices/pnp0/00:0" / name;
    const fs::path port = controller / (name + ":0") / (name + ":0.0");
    fs::create_directories(port);
    fs::create_symlink("../../../../bus/pnp/drivers/" + controllerDriver, controller / "driver");
    fs::create_symlink("../../../../../../bus/serial-base/drivers/port", port / "driver");
    const fs::path tty = root_ / "sys/class/tty" / name;
    fs::create_directories(tty);
    fs::create_symlink(fs::relative(port, tty), tty / "device");
    std::ofstream(tty / "type") << "4\n";
    std::ofstream(root_ / "dev" / name);
  }
  void StableName(const std::string& link, const std::string& tty) {
    fs::create_symlink("../../" + tty, root_ / "dev/serial/by-id" / link);
  }

 private:
  fs::path root_;
};

TEST(SerialPortListTest, ListsTheDevicesWithTheirDriversAndStableNames) {
  FakeSystem system("serial_port_list");
  system.Tty("ttyUSB0", "ftdi_sio");
  system.Tty("ttyUSB1", "cp210x");
  system.Tty("ttyACM0", "cdc_acm");
  system.Tty("ttyS0", "serial8250", "4");    // a UART there (16550A)
  system.SerialBaseUart("ttyS3", "serial");  // a UART on the serial-base bus
  system.Tty("ttyS10", "serial8250", "4");
  system.Tty("ttyS2", "serial8250", "4");
  system.Tty("ttyS1", "serial8250", "0");  // no UART behind the name
  system.Tty("tty1", "");                  // a virtual terminal: no device
  system.Tty("console", "");
  system.Tty("ttyUSB7", "ftdi_sio", nullptr, false);  // unplugged: its node is gone
  system.StableName("usb-FTDI_FT232R_USB_UART_A9X1-if00-port0", "ttyUSB0");
  system.StableName("usb-Silicon_Labs_CP2102-if00-port0", "ttyUSB1");
  system.StableName("usb-Arduino_Uno_7543-if00", "ttyACM0");
  system.StableName("usb-FTDI_other_name-if00-port0", "ttyUSB0");

  EXPECT_EQ(ReadablePortList(SerialPortsUnder(system.Root())),
            "/dev/ttyACM0  cdc_acm  /dev/serial/by-id/usb-Arduino_Uno_7543-if00\n"
            "/dev/ttyS0  serial8250\n"
            "/dev/ttyS2  serial8250\n"
            "/dev/ttyS3  serial\n"
            "/dev/ttyS10  serial8250\n"
            "/dev/ttyUSB0  ftdi_sio  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0"
            "  /dev/serial/by-id/usb-FTDI_other_name-if00-port0\n"
            "/dev/ttyUSB1  cp210x  /dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0\n");
}

TEST(SerialPortListTest, ASystemWithoutSerialPortsOrWithoutSysfsListsNone) {
  FakeSystem system("serial_port_list_none");
  system.Tty("tty1", "");
  EXPECT_TRUE(SerialPortsUnder(system.Root()).empty());
  EXPECT_TRUE(SerialPortsUnder(system.Root() + "/no-such-root").empty());
}

// Names come from the file system, which allows any byte in them.
TEST(SerialPortListTest, NamesReachTheTerminalEscaped) {
  SerialPortEntry port;
  port.Device = "/dev/ttyUSB0";
  port.StableNames = {"/dev/serial/by-id/usb-\x1b]0;x\x07"};
  EXPECT_EQ(ReadablePortList({port}).find('\x1b'), std::string::npos);
}

}  // namespace
