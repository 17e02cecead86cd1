// The telnet side of a remote serial port: what a TcpLine speaks to a
// telnet listener (ser2net's "telnet" accepter), and with RFC 2217 (the
// COM-PORT-OPTION, telnet option 44) the serial port's settings and modem
// lines (ser2net's "telnet(rfc2217)").
//
// Principles of operation:
// - At connect the client offers and asks for BINARY both ways and
//   SUPPRESS-GO-AHEAD, and with RFC 2217 offers COM-PORT-OPTION and sends
//   the port's settings and DTR and RTS at once; the server applies them or
//   answers as it can.  Requests for other options are refused (WONT /
//   DONT), each answered once.
// - Data: a 0xFF byte goes as IAC IAC, every other byte as it is: the line
//   is binary from the first byte (a CR sent as CR NUL before the server's
//   DO BINARY has been read would reach the port with its NUL).  The NUL
//   after a received CR is dropped while the server does not send BINARY.
// - Received: data bytes are passed on; option talk is answered; of the
//   subnegotiations the server's NOTIFY-MODEMSTATE is kept (its CTS and DSR
//   bits; before the first one the modem state is unknown) and the values
//   it answers the settings with.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>

#include "platform/host/line.h"

namespace host {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-PORT-OPTION commands from the client; the server answers with 100 more.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                  kSetControl = 5, kNotifyModemState = 7, kSetModemStateMask = 11;
constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// Modem state bits.
constexpr uint8_t kModemCts = 0x10, kModemDsr = 0x20;
}  // namespace telnet

class TelnetSession {
 public:
  explicit TelnetSession(bool com_port) : com_port_(com_port) {}

  // A new connection: the state of the last one is forgotten.  Returns the
  // bytes to send first.
  std::string start(const LineSettings& settings, bool dtr, bool rts);
  // The subnegotiations that set the port (empty without RFC 2217).
  std::string settings(const LineSettings& settings) const;
  std::string control(bool dtr, bool rts) const;
  // One data byte as it goes on the connection.
  void encode(uint8_t byte, std::string* out) const;
  // One received byte: *data is set and true returned for a data byte;
  // answers to the server are appended to *reply.
  bool decode(uint8_t byte, uint8_t* data, std::string* reply);

  // -1 until the server has reported the modem lines, else its last report.
  int modem_state() const { return modem_state_; }
  // The value the server last answered a COM-PORT-OPTION command with (the
  // speed of SET-BAUDRATE, the size of SET-DATASIZE, ...): what its port
  // runs; 0 before its first answer.
  uint32_t server_value(uint8_t command) const { return command < kCommands ? server_values_[command] : 0; }
  bool com_port() const { return com_port_; }

 private:
  void option(uint8_t verb, uint8_t option, std::string* reply);
  void subnegotiation_end();

  enum class State : uint8_t { kData, kIac, kVerb, kSb, kSbIac, kCr };
  bool com_port_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string sb_;  // the subnegotiation being read (bounded)
  bool server_sends_binary_ = false;
  std::bitset<4 * 256> answered_;  // (verb, option) pairs already refused
  int modem_state_ = -1;
  static constexpr uint8_t kCommands = 13;
  uint32_t server_values_[kCommands] = {};
};

}  // namespace host
