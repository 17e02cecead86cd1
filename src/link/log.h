// The operating log: YYMMDD.log with its banners and the buffered writer
// that the timer tick feeds.
#pragma once
#include <cstdint>
#include <cstdio>

extern FILE* LogFile;

// Room for several minutes of traffic at the line's full rate, so the
// stretches in which the main line cannot write (a prompt waiting for its
// line, a long transmission) lose nothing; what still does not fit is
// counted and told.
constexpr int kLogBufferBytes = 32768;

void make_log_name(char name[11]);
constexpr int16_t kStartBanner = 1, kStopBanner = 0;
constexpr int16_t kRxBanner = 1, kTxBanner = 2;
void log_start_stop_banner(int16_t kind, FILE* file);  // kStartBanner, else STOP
void log_mode_banner(int16_t kind, FILE* file);        // kRxBanner, else TX
void log_attach(int handle);
void log_put(uint8_t character);  // interrupt time: buffer only
void log_poll();  // writes from 256 pending bytes, or a second after the last write
void log_flush();
void log_reset();
