// The character and key codes the whole program shares: ASCII controls as
// the keyboard types them (Ctrl-A is 01h ... Ctrl-Z is 1Ah) and as the TNC
// and the text files carry them.
#pragma once
#include <cstdint>

constexpr uint8_t kCtrlA = 0x01;
constexpr uint8_t kCtrlB = 0x02;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kCtrlE = 0x05;
constexpr uint8_t kCtrlF = 0x06;
constexpr uint8_t kCtrlG = 0x07;
constexpr uint8_t kCtrlH = 0x08;
constexpr uint8_t kTab = 0x09;  // Ctrl-I
constexpr uint8_t kLf = 0x0A;   // Ctrl-J
constexpr uint8_t kCtrlK = 0x0B;
constexpr uint8_t kCtrlL = 0x0C;
constexpr uint8_t kCr = 0x0D;   // Ctrl-M, the return key
constexpr uint8_t kCtrlN = 0x0E;
constexpr uint8_t kCtrlO = 0x0F;
constexpr uint8_t kCtrlP = 0x10;
constexpr uint8_t kCtrlQ = 0x11;
constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlS = 0x13;
constexpr uint8_t kCtrlT = 0x14;
constexpr uint8_t kCtrlU = 0x15;
constexpr uint8_t kCtrlV = 0x16;
constexpr uint8_t kCtrlW = 0x17;
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kCtrlY = 0x19;
constexpr uint8_t kCtrlZ = 0x1A;  // also the end of a DOS text file
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kBackslash = 0x5C;  // ends a transmission; the TNC's escape

// The codes the TNC takes as commands (^C, ^D, ^R, ^T): never shown as text.
constexpr bool is_tnc_control(uint8_t ch) { return ch == kCtrlC || ch == kCtrlD || ch == kCtrlR || ch == kCtrlT; }

constexpr uint8_t upper(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch; }
