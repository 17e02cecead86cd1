/*
 * Finds the serial ports by reading sysfs and lays them out as a table. For each tty with a device
 * behind it, serial_ports walks up the device's parent directories to find a driver and a USB
 * description, then matches the by-id links to the ports by their resolved paths. What cannot be
 * read is left empty or passed over rather than reported, so a system without these directories
 * gives an empty list.
 */
#include "platform/host/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace host {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, empty when there is none.
std::string attribute(const fs::path& path) {
  // A file that cannot be opened leaves the line empty, which callers take as "no such attribute".
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// The driver nearest the tty: the serial core's own port and controller
// devices (bus serial-base) stand between a UART and its driver.
std::string driver_of(const fs::path& device) {
  std::error_code ec;
  for (fs::path dir = device; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    // "driver" is a symbolic link, and the last part of its resolved path is the driver's name. A
    // directory without one sets ec, and the walk goes on to the parent.
    const fs::path driver = fs::canonical(dir / "driver", ec);
    if (ec) continue;
    if (driver.string().find("/bus/serial-base/") == std::string::npos) return driver.filename().string();
  }
  return {};
}

// What a USB device says of itself, from the nearest ancestor that is one.
std::string usb_description(const fs::path& device, const fs::path& sys) {
  // Both paths are resolved and each parent is shorter, so comparing lengths ends the walk at the
  // sysfs root.
  for (fs::path dir = device; dir.string().size() > sys.string().size(); dir = dir.parent_path()) {
    const std::string vendor = attribute(dir / "idVendor");
    // The directories between the tty and the USB device have no idVendor, so its presence marks
    // the device itself.
    if (vendor.empty()) continue;
    std::string text = attribute(dir / "manufacturer");
    const std::string product = attribute(dir / "product");
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    const std::string serial = attribute(dir / "serial");
    std::string details = serial.empty() ? "" : "serial " + serial + ", ";
    details += vendor + ":" + attribute(dir / "idProduct");
    // Without maker and product the details stand alone, without brackets: "0403:6001" for an
    // adapter that gives no serial number either.
    return text.empty() ? details : text + " (" + details + ")";
  }
  return {};
}

}  // namespace

std::vector<SerialPort> serial_ports(const std::string& sys_root, const std::string& dev_root) {
  std::vector<SerialPort> ports;
  std::error_code ec;
  const fs::path sys = fs::canonical(sys_root, ec);
  if (ec) return ports;
  for (const fs::directory_entry& tty : fs::directory_iterator(sys / "class" / "tty", ec)) {
    std::error_code none;
    const fs::path device = fs::canonical(tty.path() / "device", none);
    if (none) continue;  // a console, a pty, a virtual terminal
    const std::string type = attribute(tty.path() / "type");
    if (type == "0") continue;  // a UART slot without a chip
    SerialPort port;
    port.device = (fs::path(dev_root) / tty.path().filename()).string();
    port.driver = driver_of(device);
    port.description = usb_description(device, sys);
    ports.push_back(std::move(port));
  }
  // Plain string order, so ttyUSB10 comes before ttyUSB2.
  std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) { return a.device < b.device; });
  for (const fs::directory_entry& link : fs::directory_iterator(fs::path(dev_root) / "serial" / "by-id", ec)) {
    std::error_code dangling;
    const fs::path target = fs::canonical(link.path(), dangling);
    if (dangling) continue;
    // A port whose device node is missing resolves to an empty path, which equals no target.
    for (SerialPort& port : ports)
      if (fs::canonical(port.device, dangling) == target) port.by_id.push_back(link.path().string());
  }
  // Directory iteration has no set order, so the names are sorted to keep the list the same each
  // time.
  for (SerialPort& port : ports) std::sort(port.by_id.begin(), port.by_id.end());
  return ports;
}

std::string format_serial_ports(const std::vector<SerialPort>& ports) {
  if (ports.empty()) return "no serial ports found\n";
  // Starts at the length of the headings "Device" and "Driver". As each width is at least that of
  // its longest entry, the subtractions below cannot go under zero: with "/dev/ttyUSB0" (12) the
  // heading gets 12 + 2 - 6 = 8 spaces.
  size_t device_width = 6, driver_width = 6;
  for (const SerialPort& port : ports) {
    device_width = std::max(device_width, port.device.size());
    driver_width = std::max(driver_width, port.driver.size());
  }
  auto row = [&](const std::string& device, const std::string& driver, const std::string& description) {
    std::string line = device + std::string(device_width + 2 - device.size(), ' ') + driver;
    // The driver is padded only when a description follows, so no line ends in spaces.
    if (!description.empty()) line += std::string(driver_width + 2 - driver.size(), ' ') + description;
    return line + "\n";
  };
  std::string text = row("Device", "Driver", "Description");
  for (const SerialPort& port : ports) {
    text += row(port.device, port.driver, port.description);
    for (const std::string& name : port.by_id) text += "  " + name + "\n";
  }
  return text;
}

}  // namespace host
