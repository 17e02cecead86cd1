/*
 * Runs the serial chip against a scripted line and a clock that the tests set by hand. Control
 * bytes written to the bus pass through the mode, sync and command states; received bytes come
 * from the line's queue, and sent bytes, modem changes and framing settings are recorded with the
 * line. Setting t alone moves time for port accesses, while advance() lets the chip do the work
 * that has fallen due. Tests of timing must call set_clock() first, since the character time
 * follows from the clock and the mode byte.
 */
#include "platform/pc98/usart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

using pc98::UsartState;

// A line that delivers bytes at given times and records what the USART did.
class FakeLine final : public host::Line {
 public:
  struct Incoming { int64_t at; uint8_t byte; uint8_t errors; };
  struct Modem { int64_t at; bool dtr, rts; };
  struct Sent { int64_t at; uint8_t byte; };

  void configure(int64_t, const host::LineSettings& s) override { settings.push_back(s); }
  void set_modem(int64_t now, bool dtr, bool rts) override { modem.push_back({now, dtr, rts}); }
  bool cts(int64_t) override { return false; }
  bool dsr(int64_t) override { return dsr_asserted; }
  // Bytes leave in queue order, and the front one holds back those behind it until its time has
  // come.
  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override {
    if (incoming.empty() || incoming.front().at > now) return false;
    *byte = incoming.front().byte;
    *errors = incoming.front().errors;
    incoming.pop_front();
    return true;
  }
  void send(int64_t now, uint8_t byte) override { sent.push_back({now, byte}); }
  // A byte already due is reported as ready now, not at a time in the past.
  int64_t receive_ready_at(int64_t now) const override {
    return incoming.empty() ? host::kNever : std::max(now, incoming.front().at);
  }

  std::deque<Incoming> incoming;
  std::vector<host::LineSettings> settings;
  std::vector<Modem> modem;
  std::vector<Sent> sent;
  bool dsr_asserted = false;
};

// 1996800 Hz / 104 and 2457600 Hz / 128: both clock families give 19200 Hz.
constexpr int64_t kClock8MHzFamily = 1996800 / 104;
constexpr int64_t kClock10MHzFamily = 2457600 / 128;
// The fraction is cut off: 10 / 1200 s is 8333333.3 ns.
constexpr int64_t kCharTime = 8333333;  // 10 bits at 1200 bit/s

class UsartTest : public ::testing::Test {
 protected:
  // The power-on reset tells the line its modem state even though nothing was raised. That entry
  // is removed so that the tests count only their own changes.
  UsartTest() {
    usart.bind(bus);
    usart.on_rx_ready = [this](bool on) { pin.push_back(on); };
    usart.reset();
    EXPECT_EQ(line.modem.size(), 1u);  // power-on: DTR and RTS off
    line.modem.clear();
  }
  // What the program's serial_open writes, then the given state command.
  void open(uint8_t command) {
    // The three 00h bring the chip to command state from wherever it is: at worst they are taken
    // as a synchronous mode byte and its two sync characters. Then 40h is a command and resets,
    // 4Eh is the mode and 32h the first command.
    for (uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x4E, 0x32}) bus.write(pc98::kUsartControl, b);
    bus.write(pc98::kUsartControl, command);
  }
  uint8_t status() { return bus.read(pc98::kUsartControl); }
  void arrive(int64_t at, uint8_t byte, uint8_t errors = 0) { line.incoming.push_back({at, byte, errors}); }

  int64_t t = 0;
  FakeLine line;
  pc98::PortBus bus;
  // The chip refers to the line and reads t through the lambda, so both are declared before it.
  pc98::Usart usart{line, [this] { return t; }};
  std::vector<bool> pin;
};

TEST_F(UsartTest, OpenSequenceReachesCommandStateFromEveryState) {
  struct Case { const char* name; std::vector<uint8_t> before; };
  const Case cases[] = {
      {"after reset", {}},
      {"in command state", {0x4E, 0x37}},
      {"expecting the first of two sync characters", {0x00}},
      {"expecting the second sync character", {0x00, 0x16}},
      {"expecting a single sync character", {0x80}},
      {"after a synchronous set-up", {0x00, 0x16, 0x16, 0x05}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    usart.reset();
    // These bytes leave the chip in the state the case names, before the open sequence runs.
    for (uint8_t b : c.before) bus.write(pc98::kUsartControl, b);
    open(0x17);
    EXPECT_EQ(usart.state().expect, UsartState::Expect::kCommand);
    EXPECT_EQ(usart.state().mode.raw, 0x4E);
    EXPECT_EQ(usart.state().command.raw, 0x17);
  }
}

TEST_F(UsartTest, SyncCharactersAreNotTakenForCommands) {
  // Without the three 00h the bytes after a synchronous mode byte are sync
  // characters: the 40h never resets, 4Eh is no mode, 32h is the command.
  for (uint8_t b : {0x00, 0x40, 0x4E, 0x32}) bus.write(pc98::kUsartControl, b);
  EXPECT_EQ(usart.state().mode.raw, 0x00);
  EXPECT_EQ(usart.state().command.raw, 0x32);
  EXPECT_NE(usart.note().find("synchronous"), std::string::npos);
  const auto note = usart.note();
  // Now the chip is in command state, so 40h does reset it and 00h is a second synchronous mode
  // byte; the note must stay as it was.
  bus.write(pc98::kUsartControl, 0x40);
  bus.write(pc98::kUsartControl, 0x00);
  EXPECT_EQ(usart.note(), note);  // said once
}

TEST_F(UsartTest, ModeAndClockConfigureTheLine) {
  // The low two bits of the mode divide the clock by 1, 16 or 64, so 4Fh gives 19200 / 64 = 300
  // baud. The character time counts start, data, parity and stop bits: FEh has 1 + 8 + 1 + 2 = 12
  // bits, or 10 ms at 1200 baud.
  struct Case { int64_t clock; uint8_t mode; int baud, bits; char parity; int stop; int64_t char_time; };
  const Case cases[] = {
      {kClock8MHzFamily, 0x4E, 1200, 8, 'N', 1, kCharTime},
      {kClock10MHzFamily, 0x4E, 1200, 8, 'N', 1, kCharTime},
      {kClock8MHzFamily, 0x4D, 19200, 8, 'N', 1, kCharTime / 16},
      {kClock8MHzFamily, 0x4F, 300, 8, 'N', 1, 33333333},
      {kClock8MHzFamily, 0xFE, 1200, 8, 'E', 2, 10000000},
      {kClock8MHzFamily, 0x5E, 1200, 8, 'O', 1, 9166666},
      {kClock8MHzFamily, 0x7A, 1200, 7, 'E', 1, kCharTime},
      {kClock8MHzFamily, 0x82, 1200, 5, 'N', 2, 6250000},  // one and a half stop bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
    FakeLine fresh;
    pc98::Usart u(fresh, [] { return int64_t{0}; });
    u.reset();
    u.write_control(c.mode);
    EXPECT_TRUE(fresh.settings.empty());  // no clock yet
    u.set_clock(c.clock);
    ASSERT_EQ(fresh.settings.size(), 1u);
    EXPECT_EQ(fresh.settings[0].baud, c.baud);
    EXPECT_EQ(fresh.settings[0].data_bits, c.bits);
    EXPECT_EQ(fresh.settings[0].parity, c.parity);
    EXPECT_EQ(fresh.settings[0].stop_bits, c.stop);
    // For 82h the line is told 2 stop bits, but the time uses one and a half: 7.5 bits at 1200
    // baud are 6.25 ms.
    EXPECT_EQ(u.character_time(), c.char_time);
  }
}

TEST_F(UsartTest, LineIsConfiguredOnlyWhenTheFramingChanges) {
  usart.set_clock(kClock8MHzFamily);
  EXPECT_TRUE(line.settings.empty());  // no mode byte yet
  open(0x17);
  ASSERT_EQ(line.settings.size(), 1u);
  // The sequence includes an internal reset, yet the line keeps its settings and is not configured
  // again.
  open(0x17);  // the next operating period writes the same mode
  EXPECT_EQ(line.settings.size(), 1u);
  usart.set_clock(2400 * 16);
  ASSERT_EQ(line.settings.size(), 2u);
  EXPECT_EQ(line.settings[1].baud, 2400);
  // A stopped clock gives no baud rate, so the line hears nothing of it.
  usart.set_clock(0);
  EXPECT_EQ(line.settings.size(), 2u);
}

TEST_F(UsartTest, ReceivedBytesArePacedAtTheLineRate) {
  usart.set_clock(kClock8MHzFamily);
  open(0x17);
  for (uint8_t b : {'A', 'B', 'C'}) arrive(0, b);
  std::string got;
  std::vector<int64_t> times;
  // Time jumps from event to event. The byte is read before next_event() is asked, because a full
  // buffer has no next receive event.
  while (t <= 4 * kCharTime) {
    usart.advance(t);
    if (status() & pc98::kUsartRxReady) {
      got += static_cast<char>(bus.read(pc98::kUsartData));
      times.push_back(t);
    }
    const int64_t next = usart.next_event(t);
    if (next == host::kNever) break;
    EXPECT_GT(next, t);
    t = next;
  }
  EXPECT_EQ(got, "ABC");
  // All three bytes were waiting at time 0, but they are taken one character time apart.
  EXPECT_EQ(times, (std::vector<int64_t>{0, kCharTime, 2 * kCharTime}));
  EXPECT_EQ(usart.next_event(t), host::kNever);  // gate open, nothing more: only the line can wake us
}

TEST_F(UsartTest, ReceiverTakesNothingWhileRxEIsOff) {
  usart.set_clock(kClock8MHzFamily);
  open(0x32);  // DTR, RTS, ER: receiver still off
  arrive(0, 'X');
  usart.advance(0);
  EXPECT_FALSE(status() & pc98::kUsartRxReady);
  EXPECT_EQ(line.incoming.size(), 1u);
  // No time is worth waiting for: only a command that turns the receiver on can let the byte in.
  EXPECT_EQ(usart.next_event(0), host::kNever);
  bus.write(pc98::kUsartControl, 0x17);
  // The waiting byte shows up without a call to advance().
  EXPECT_TRUE(status() & pc98::kUsartRxReady);
  EXPECT_EQ(bus.read(pc98::kUsartData), 'X');
}

TEST_F(UsartTest, AnUnreadByteIsNeverOverwritten) {
  usart.set_clock(kClock8MHzFamily);
  open(0x17);
  for (uint8_t b = 1; b <= 5; ++b) arrive(0, b);
  // Polling three times per character for ten characters still takes only the first byte, as
  // nobody reads it. The other four stay with the line, so no overrun arises.
  for (t = 0; t < 10 * kCharTime; t += kCharTime / 3) usart.advance(t);
  EXPECT_EQ(usart.next_event(t), host::kNever);  // buffer full
  EXPECT_EQ(line.incoming.size(), 4u);
  EXPECT_EQ(status() & pc98::kUsartOverrunError, 0);
  // Reading frees the buffer, and the next advance() a character time later fetches the following
  // byte.
  for (uint8_t b = 1; b <= 5; ++b) {
    usart.advance(t);
    ASSERT_TRUE(status() & pc98::kUsartRxReady) << int(b);
    EXPECT_EQ(bus.read(pc98::kUsartData), b);
    t += kCharTime;
  }
}

TEST_F(UsartTest, TxRdyDropsForOneCharacterTime) {
  usart.set_clock(kClock10MHzFamily);
  open(0x37);
  // A start time other than 0 shows that the busy period is counted from the write.
  t = 1000;
  EXPECT_TRUE(status() & pc98::kUsartTxReady);
  bus.write(pc98::kUsartData, 0x14);
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0].at, 1000);
  EXPECT_EQ(line.sent[0].byte, 0x14);
  EXPECT_EQ(status() & (pc98::kUsartTxReady | pc98::kUsartTxEmpty), 0);
  t = 1000 + kCharTime - 1;
  EXPECT_FALSE(status() & pc98::kUsartTxReady);
  t = 1000 + kCharTime;
  EXPECT_EQ(status() & (pc98::kUsartTxReady | pc98::kUsartTxEmpty),
            pc98::kUsartTxReady | pc98::kUsartTxEmpty);
}

TEST_F(UsartTest, ByteWrittenWithTxEnOffWaitsForTxEn) {
  usart.set_clock(kClock8MHzFamily);
  open(0x32);
  bus.write(pc98::kUsartData, 'K');
  EXPECT_TRUE(line.sent.empty());
  EXPECT_FALSE(status() & pc98::kUsartTxReady);
  t = 5000;
  // 33h is 32h with bit 0, TxEN, added. The held byte goes out at the time of this command, not of
  // the data write.
  bus.write(pc98::kUsartControl, 0x33);
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0].at, 5000);
  EXPECT_EQ(line.sent[0].byte, 'K');
}

TEST_F(UsartTest, ByteWrittenWhileBusyGoesOutWhenTheCharacterEnds) {
  usart.set_clock(kClock8MHzFamily);
  open(0x37);
  bus.write(pc98::kUsartData, 1);
  bus.write(pc98::kUsartData, 2);  // ignores TxRDY: held, not lost
  ASSERT_EQ(line.sent.size(), 1u);
  // The held byte makes the end of the current character an event.
  EXPECT_EQ(usart.next_event(0), kCharTime);
  usart.advance(kCharTime);
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[1].at, kCharTime);
  EXPECT_EQ(line.sent[1].byte, 2);
}

TEST_F(UsartTest, DtrAndRtsFollowTheCommand) {
  struct Step { uint8_t command; bool dtr, rts; };
  // DTR is bit 1 and RTS bit 5 of the command. Each step changes at least one of them from the
  // step before, so exactly one report is due.
  const Step steps[] = {{0x37, true, true}, {0x17, true, false}, {0x00, false, false}, {0x32, true, true}};
  open(0x17);
  ASSERT_EQ(line.modem.size(), 2u);  // 32h raised both, 17h dropped RTS
  EXPECT_TRUE(line.modem[0].dtr && line.modem[0].rts);
  for (const auto& s : steps) {
    line.modem.clear();
    bus.write(pc98::kUsartControl, s.command);
    bus.write(pc98::kUsartControl, s.command);  // a repeat changes nothing
    SCOPED_TRACE(int(s.command));
    ASSERT_EQ(line.modem.size(), 1u);
    EXPECT_EQ(line.modem[0].dtr, s.dtr);
    EXPECT_EQ(line.modem[0].rts, s.rts);
  }
  bus.write(pc98::kUsartControl, 0x37);
  line.modem.clear();
  bus.write(pc98::kUsartControl, 0x40);  // internal reset drops them too
  ASSERT_EQ(line.modem.size(), 1u);
  EXPECT_FALSE(line.modem[0].dtr || line.modem[0].rts);
  // After the internal reset a mode byte is expected, so 4Eh has to come before 37h can act as a
  // command.
  bus.write(pc98::kUsartControl, 0x4E);
  bus.write(pc98::kUsartControl, 0x37);
  line.modem.clear();
  usart.reset();  // power-on with both up: told once
  ASSERT_EQ(line.modem.size(), 1u);
  EXPECT_FALSE(line.modem[0].dtr || line.modem[0].rts);
}

TEST_F(UsartTest, LineErrorsAreStickyUntilErrorReset) {
  usart.set_clock(kClock8MHzFamily);
  for (uint8_t error : {host::kLineParityError, host::kLineOverrunError, host::kLineFramingError}) {
    SCOPED_TRACE(int(error));
    open(0x17);
    // A full character time passes before the next round, so the receiver is ready for a new byte.
    t += kCharTime;
    arrive(t, 'E', error);
    arrive(t, 'F');
    usart.advance(t);
    // The line's error bits are compared directly with the status bits, so the two sets must have
    // the same values.
    EXPECT_EQ(status() & pc98::kUsartErrors, error);
    EXPECT_EQ(bus.read(pc98::kUsartData), 'E');  // the byte is delivered as received
    t += kCharTime;
    usart.advance(t);
    EXPECT_EQ(bus.read(pc98::kUsartData), 'F');
    // 07h lacks bit 4, the error reset, so the error outlives both this command and the good byte
    // 'F'.
    bus.write(pc98::kUsartControl, 0x07);  // no ER
    EXPECT_EQ(status() & pc98::kUsartErrors, error);
    bus.write(pc98::kUsartControl, 0x17);
    EXPECT_EQ(status() & pc98::kUsartErrors, 0);
  }
}

TEST_F(UsartTest, StatusShowsDsr) {
  open(0x17);
  EXPECT_FALSE(status() & pc98::kUsartDsr);
  line.dsr_asserted = true;
  // The status read asks the line for DSR each time, so the change shows without advance().
  EXPECT_TRUE(status() & pc98::kUsartDsr);
  EXPECT_EQ(status() & pc98::kUsartSyncDetect, 0);
}

TEST_F(UsartTest, RxReadyPinFollowsBufferAndReceiver) {
  usart.set_clock(kClock8MHzFamily);
  open(0x17);
  arrive(0, 'a');
  arrive(0, 'b');
  usart.advance(0);
  EXPECT_TRUE(usart.rx_ready());
  bus.read(pc98::kUsartData);
  EXPECT_FALSE(usart.rx_ready());
  usart.advance(kCharTime);
  bus.write(pc98::kUsartControl, 0x13);  // RxE off: pin low, byte kept
  bus.write(pc98::kUsartControl, 0x17);
  EXPECT_EQ(bus.read(pc98::kUsartData), 'b');
  usart.advance(2 * kCharTime);
  // In order: 'a' arrives, is read, 'b' arrives, RxE goes off, RxE comes back on, 'b' is read. The
  // last advance() adds nothing, as the line is empty.
  EXPECT_EQ(pin, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(UsartTest, InternalResetEmptiesTheReceiveBuffer) {
  usart.set_clock(kClock8MHzFamily);
  open(0x17);
  arrive(0, 'z');
  usart.advance(0);
  ASSERT_TRUE(usart.rx_ready());
  bus.write(pc98::kUsartControl, 0x40);
  EXPECT_FALSE(usart.rx_ready());
  EXPECT_EQ(status() & (pc98::kUsartRxReady | pc98::kUsartErrors), 0);
  // The next control byte will be taken as a mode, not as a command.
  EXPECT_EQ(usart.state().expect, UsartState::Expect::kMode);
}

}  // namespace
