// The port list from a sysfs and /dev laid out as the kernel and udev lay
// them out for a USB adapter, a CDC ACM modem, a UART and an empty UART slot.
#include "platform/host/serial_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// SetUp() builds the tree anew in a temporary directory for each test, and ports() points the scan
// at it, so the machine's own ports never show up in the results.
class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make("dev/serial/by-id");
    // ttyUSB0: an FTDI adapter; its tty device sits under the USB interface.
    const fs::path usb = make("sys/devices/pci0000:00/usb1/1-2");
    attribute(usb, "idVendor", "0403");
    attribute(usb, "idProduct", "6001");
    attribute(usb, "manufacturer", "FTDI");
    attribute(usb, "product", "FT232R USB UART");
    attribute(usb, "serial", "A10K5XYZ");
    // The USB attributes lie two directories above this device, but only one above ttyACM0's
    // below, so the scan cannot count on a fixed depth.
    tty("ttyUSB0", usb / "1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    // ttyACM0: the tty's device is the interface itself; no serial number.
    const fs::path acm = make("sys/devices/pci0000:00/usb1/1-3");
    attribute(acm, "idVendor", "2341");
    attribute(acm, "idProduct", "0043");
    attribute(acm, "product", "Arduino Uno");
    tty("ttyACM0", acm / "1-3:1.0", "usb", "cdc_acm");
    // ttyS0: a UART behind the serial core's port device; ttyS1: no chip.
    const fs::path uart = make("sys/devices/pnp0/00:05");
    // The chip's driver is bound here, while the tty's own device two levels down is bound to the
    // generic \"port\". The test expects \"serial\", so the scan has to look past the serial-base
    // bus.
    bind(uart, "pnp", "serial");
    tty("ttyS0", uart / "00:05:0/00:05:0.0", "serial-base", "port");
    attribute(dir.path() / "sys/class/tty/ttyS0", "type", "4");
    tty("ttyS1", make("sys/devices/platform/serial8250/serial8250:0/serial8250:0.1"), "serial-base", "port");
    // Apart from its place in the tree, this type of 0 is what sets ttyS1 apart from ttyS0, which
    // has 4; ttyS1 must not be listed.
    attribute(dir.path() / "sys/class/tty/ttyS1", "type", "0");
    // tty1: a virtual console, no device.
    make("sys/class/tty/tty1");
    fs::create_symlink("../../ttyUSB0", dir.path() / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0");
    fs::create_symlink("../../ttyACM0", dir.path() / "dev/serial/by-id/usb-Arduino_Uno_85736323-if00");
    // Nothing creates ttyUSB9, so this link dangles; it must neither stop the scan nor turn up
    // under another port.
    fs::create_symlink("../../ttyUSB9", dir.path() / "dev/serial/by-id/usb-gone-if00-port0");
  }
  fs::path make(const std::string& path) {
    fs::create_directories(dir.path() / path);
    return dir.path() / path;
  }
  // Ends the value with a newline, which the expected descriptions do not have: the reader must
  // strip it.
  static void attribute(const fs::path& where, const char* name, const char* value) {
    std::ofstream(where / name) << value << "\n";
  }
  // The driver's name is the last part of the link's target. A second bind of the same device
  // would throw, as the link is already there.
  void bind(const fs::path& device, const char* bus, const char* driver) {
    const fs::path drivers = make(std::string("sys/bus/") + bus + "/drivers/" + driver);
    fs::create_symlink(drivers, device / "driver");
  }
  // The device directory has to exist before bind() puts a link in it. A plain empty file stands
  // in for the device node under dev.
  void tty(const char* name, const fs::path& device, const char* bus, const char* driver) {
    fs::create_directories(device);
    bind(device, bus, driver);
    fs::create_directories(dir.path() / "sys/class/tty" / name);
    fs::create_symlink(device, dir.path() / "sys/class/tty" / name / "device");
    std::ofstream(dir.path() / "dev" / name);
  }
  std::vector<host::SerialPort> ports() {
    return host::serial_ports((dir.path() / "sys").string(), (dir.path() / "dev").string());
  }
  test_support::TempDir dir;
};

TEST_F(SerialPortsTest, PortsWithTheirNamesDriversAndDescriptions) {
  const std::string dev = (dir.path() / "dev").string();
  const std::vector<host::SerialPort> got = ports();
  // Five ttys were made; ttyS1 and tty1 drop out. The loop below indexes `expected` by got.size(),
  // so a wrong count must end the test here.
  ASSERT_EQ(got.size(), 3u);
  // Sorted by device name, not in the order SetUp() made them. A missing manufacturer or serial
  // number just leaves its piece out of the description, as for ttyACM0.
  const struct {
    std::string device, driver, description;
    std::vector<std::string> by_id;
  } expected[] = {
      {dev + "/ttyACM0", "cdc_acm", "Arduino Uno (2341:0043)", {dev + "/serial/by-id/usb-Arduino_Uno_85736323-if00"}},
      {dev + "/ttyS0", "serial", "", {}},
      {dev + "/ttyUSB0", "ftdi_sio", "FTDI FT232R USB UART (serial A10K5XYZ, 0403:6001)",
       {dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"}},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].device);
    EXPECT_EQ(got[i].device, expected[i].device);
    EXPECT_EQ(got[i].driver, expected[i].driver);
    EXPECT_EQ(got[i].description, expected[i].description);
    EXPECT_EQ(got[i].by_id, expected[i].by_id);
  }
}

TEST(SerialPortsFormat, OneLineAPortWithItsStableNamesUnder) {
  EXPECT_EQ(host::format_serial_ports({}), "no serial ports found\n");
  const std::vector<host::SerialPort> ports = {
      {"/dev/ttyS0", {}, "serial", ""},
      {"/dev/ttyUSB0", {"/dev/serial/by-id/usb-FTDI-port0"}, "ftdi_sio", "FTDI FT232R (0403:6001)"},
  };
  // Each column is as wide as its longest entry plus two spaces: /dev/ttyUSB0 has 12 characters,
  // so Driver starts at the 15th. A port without a description ends after its driver, with no
  // trailing blanks.
  EXPECT_EQ(host::format_serial_ports(ports),
            "Device        Driver    Description\n"
            "/dev/ttyS0    serial\n"
            "/dev/ttyUSB0  ftdi_sio  FTDI FT232R (0403:6001)\n"
            "  /dev/serial/by-id/usb-FTDI-port0\n");
}

}  // namespace
