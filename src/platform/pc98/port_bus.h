// The I/O bus: each device binds read and write handlers to its ports.
// A port nobody decodes reads 0FFh and ignores writes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

namespace pc98 {

using Port = uint16_t;
using PortValue = uint8_t;
using PortReader = std::function<PortValue()>;
using PortWriter = std::function<void(PortValue)>;

class PortBus {
 public:
  void bind_read(Port port, PortReader reader) { readers_[port & 0xFF] = std::move(reader); }
  void bind_write(Port port, PortWriter writer) { writers_[port & 0xFF] = std::move(writer); }
  PortValue read(Port port) const {
    const auto& reader = readers_[port & 0xFF];
    return (port <= 0xFF && reader) ? reader() : 0xFF;
  }
  void write(Port port, PortValue value) const {
    const auto& writer = writers_[port & 0xFF];
    if (port <= 0xFF && writer) writer(value);
  }

 private:
  // The program uses only the ports below 100h.
  std::array<PortReader, 256> readers_;
  std::array<PortWriter, 256> writers_;
};

}  // namespace pc98
