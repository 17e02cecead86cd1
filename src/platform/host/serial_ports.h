// The serial ports of this machine, as `tekben --list` and `tekben-tnc
// --list` show them: from sysfs, every tty with a device behind it (a UART
// the kernel found no chip for is left out), with its stable names under
// /dev/serial/by-id, its driver and, for a USB adapter, the maker, product,
// serial number and vendor:product ids the adapter reports.
#pragma once
#include <string>
#include <vector>

namespace host {

struct SerialPort {
  std::string device;               // /dev/ttyUSB0
  std::vector<std::string> by_id;   // /dev/serial/by-id/... naming it
  std::string driver;               // ftdi_sio, cdc_acm, serial8250, ...
  std::string description;          // "FTDI FT232R USB UART (serial A10K5XYZ, 0403:6001)"
};

// In name order.  The roots are "/sys" and "/dev" but for tests.
std::vector<SerialPort> serial_ports(const std::string& sys_root = "/sys",
                                     const std::string& dev_root = "/dev");

// The list for a person: one line a port (device, driver, description),
// its by-id names under it; "no serial ports found" when there are none.
std::string format_serial_ports(const std::vector<SerialPort>& ports);

}  // namespace host
