/*
 * Builds and parses the telnet byte stream without touching a socket: bytes to send are returned
 * or appended to strings for the caller. start() comes first on each connection, because it clears
 * the parser, the refusals already sent and the server's reported values. decode() takes one byte
 * at a time through a state machine, giving option requests to option() and finished
 * subnegotiations to subnegotiation_end().
 */
#include "platform/host/telnet.h"

#include <algorithm>
#include <iterator>

namespace host {

using namespace telnet;

namespace {

// Bytes past this are dropped, but decode() still follows the subnegotiation to its end.
constexpr size_t kSubnegotiationMax = 64;

// A 0xFF in the value is doubled, or the server would read it as the start of a command: mask 0xFF
// goes out as FF FA 2C 0B FF FF FF F0.
void sb(std::string* out, uint8_t command, const std::string& value) {
  out->append({static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
               static_cast<char>(command)});
  for (char c : value) {
    out->push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out->push_back(c);
  }
  out->append({static_cast<char>(kIac), static_cast<char>(kSe)});
}

std::string verb(uint8_t v, uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(v), static_cast<char>(option)};
}

}  // namespace

std::string TelnetSession::start(const LineSettings& line, bool dtr, bool rts) {
  // The last connection may have broken off in the middle of a command.
  state_ = State::kData;
  sb_.clear();
  server_sends_binary_ = false;
  answered_.reset();
  modem_state_ = -1;
  std::fill(std::begin(server_values_), std::end(server_values_), 0);
  std::string out = verb(kWill, kBinary) + verb(kDo, kBinary) + verb(kWill, kSuppressGoAhead) +
                    verb(kDo, kSuppressGoAhead);
  if (com_port_) {
    out += verb(kWill, kComPort) + settings(line);
    sb(&out, kSetControl, std::string(1, static_cast<char>(kNoFlowControl)));
    out += control(dtr, rts);
    // All eight bits set asks the server to report every modem state change.
    sb(&out, kSetModemStateMask, std::string(1, static_cast<char>(0xFF)));
  }
  return out;
}

std::string TelnetSession::settings(const LineSettings& line) const {
  std::string out;
  if (!com_port_) return out;
  const uint32_t baud = static_cast<uint32_t>(line.baud);
  // Four bytes, highest first: 9600 is 0x2580 and goes as 00 00 25 80.
  sb(&out, kSetBaudRate, {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                          static_cast<char>(baud >> 8), static_cast<char>(baud)});
  sb(&out, kSetDataSize, std::string(1, static_cast<char>(line.data_bits)));
  const uint8_t parity = line.parity == 'O' ? 2 : line.parity == 'E' ? 3 : 1;
  sb(&out, kSetParity, std::string(1, static_cast<char>(parity)));
  sb(&out, kSetStopSize, std::string(1, static_cast<char>(line.stop_bits == 2 ? 2 : 1)));
  return out;
}

std::string TelnetSession::control(bool dtr, bool rts) const {
  std::string out;
  if (!com_port_) return out;
  // Each subnegotiation carries one value, so DTR and RTS take two.
  sb(&out, kSetControl, std::string(1, static_cast<char>(dtr ? kDtrOn : kDtrOff)));
  sb(&out, kSetControl, std::string(1, static_cast<char>(rts ? kRtsOn : kRtsOff)));
  return out;
}

void TelnetSession::encode(uint8_t byte, std::string* out) const {
  out->push_back(static_cast<char>(byte));
  if (byte == kIac) out->push_back(static_cast<char>(kIac));
}

void TelnetSession::option(uint8_t v, uint8_t opt, std::string* reply) {
  const bool wanted = opt == kBinary || opt == kSuppressGoAhead || (com_port_ && opt == kComPort);
  // WILL and WONT speak of the server's own sending, which decides how decode() treats a NUL after
  // CR.
  if (opt == kBinary && (v == kWill || v == kWont)) server_sends_binary_ = v == kWill;
  // What was offered at the start is not offered again; a refusal of an
  // unknown option is sent once.
  if (wanted) return;
  // WILL to DONT give rows 0 to 3 of 256 options: DO 24 is 2 * 256 + 24 = 536, and the highest
  // index is 1023.
  const size_t pair = static_cast<size_t>(v - kWill) * 256 + opt;
  if (answered_[pair]) return;
  answered_[pair] = true;
  // WONT and DONT get no answer, so two refusing sides cannot keep replying to each other.
  if (v == kDo) *reply += verb(kWont, opt);
  if (v == kWill) *reply += verb(kDont, opt);
}

void TelnetSession::subnegotiation_end() {
  const auto at = [this](size_t i) { return static_cast<uint8_t>(sb_[i]); };
  // One to four value bytes fit the 32 bits, and commands 101 to 112 give indexes 1 to 12 of
  // server_values_. For example 2C 6B 30 is command 7 with value 0x30: CTS and DSR both on.
  if (sb_.size() >= 3 && sb_.size() <= 6 && at(0) == kComPort && at(1) > kServerOffset &&
      at(1) < kServerOffset + kCommands) {
    const uint8_t command = at(1) - kServerOffset;
    uint32_t value = 0;
    for (size_t i = 2; i < sb_.size(); ++i) value = value << 8 | at(i);
    server_values_[command] = value;
    if (command == kNotifyModemState) modem_state_ = static_cast<int>(value);
  }
  sb_.clear();
}

// The state lasts between calls, so a command split over two reads is still understood.
bool TelnetSession::decode(uint8_t byte, uint8_t* data, std::string* reply) {
  switch (state_) {
    case State::kCr:
      state_ = State::kData;
      // The CR was already passed on; any byte but this NUL is handled as ordinary data, including
      // an IAC.
      if (byte == 0 && !server_sends_binary_) return false;
      [[fallthrough]];
    case State::kData:
      if (byte == kIac) {
        state_ = State::kIac;
        return false;
      }
      if (byte == '\r' && !server_sends_binary_) state_ = State::kCr;
      *data = byte;
      return true;
    case State::kIac:
      state_ = State::kData;
      if (byte == kIac) {
        *data = byte;
        return true;
      }
      // IAC itself was taken above, so this leaves the four verbs 251 to 254.
      if (byte >= kWill) {
        verb_ = byte;
        state_ = State::kVerb;
      } else if (byte == kSb) {
        sb_.clear();
        state_ = State::kSb;
      }
      return false;  // NOP, GA and the like
    case State::kVerb:
      state_ = State::kData;
      option(verb_, byte, reply);
      return false;
    case State::kSb:
      if (byte == kIac) state_ = State::kSbIac;
      else if (sb_.size() < kSubnegotiationMax) sb_.push_back(static_cast<char>(byte));
      return false;
    case State::kSbIac:
      // A doubled IAC inside a subnegotiation is one 0xFF of its value.
      if (byte == kIac) {
        if (sb_.size() < kSubnegotiationMax) sb_.push_back(static_cast<char>(byte));
        state_ = State::kSb;
      } else {
        subnegotiation_end();  // IAC SE, or a broken one
        state_ = State::kData;
      }
      return false;
  }
  return false;
}

}  // namespace host
