// The platform interface of platform/*.h on the current machine.  Every
// entry first lets the machine deliver what is due, as the hardware would
// between two instructions.
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/host/notices.h"
#include "platform/notice.h"
#include "platform/pc98/machine.h"
#include "platform/ports.h"
#include "platform/vram.h"

using pc98::Machine;

namespace {

// For calls that need the machine up to date: enter() has run before the caller gets the machine.
// Functions that use Machine::current() directly skip that step.
Machine& entered() {
  Machine& machine = Machine::current();
  machine.enter();
  return machine;
}

}  // namespace

// cpu
void cpu_cli() { Machine::current().set_interrupt_flag(false); }
void cpu_sti() { Machine::current().set_interrupt_flag(true); }
// Only the interrupt flag is kept; the other bits come back as 0. Save, clear and restore can
// therefore nest: an inner section entered with interrupts off leaves them off.
uint16_t cpu_save_flags() { return Machine::current().interrupts_enabled() ? kInterruptFlag : 0; }
void cpu_restore_flags(uint16_t flags) {
  Machine::current().set_interrupt_flag(flags & kInterruptFlag);
}
InterruptHandler dos_get_vector(uint8_t vector) { return entered().vector(vector); }
void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  entered().set_vector(vector, handler);
}
void cpu_idle() { Machine::current().idle(); }
void cpu_count_delay(uint32_t counts) {
  // Widened before the multiplication, so a large 32-bit count does not wrap.
  Machine::current().delay(static_cast<int64_t>(counts) * kCountNanoseconds);
}

// ports and memory
uint8_t inp(uint16_t port) { return entered().bus().read(port); }
// The bus passes the value to the handler that a device's bind() registered for the port. With Ppi
// bound, outp(0x37, 0x06) clears bit 3 of port C and so turns the beeper on.
void outp(uint16_t port, uint8_t value) { entered().bus().write(port, value); }
uint8_t peek_bios(uint16_t offset) { return entered().peek_bios(offset); }
// The pointer is to the plane itself, not to a copy. Writes through it call nothing, so
// ScreenGrid::refresh() can find them only by comparing memory.
uint8_t* text_vram() { return Machine::current().screen().vram; }

// BIOS
void bios_calendar_read(uint8_t buffer[6]) { entered().calendar_read(buffer); }
void bios_fkey_read(uint8_t block[kFunctionKeyBlockBytes]) {
  // Copied out, so the caller may edit its block freely; the keyboard sees the edits only through
  // bios_fkey_write().
  const uint8_t* keys = entered().keyboard().block();
  std::copy(keys, keys + kFunctionKeyBlockBytes, block);
}
void bios_fkey_write(const uint8_t block[kFunctionKeyBlockBytes]) {
  entered().keyboard().write_block(block);
}

// DOS
bool dos_key_waiting() { return entered().key_waiting(); }
uint8_t dos_read_key() { return entered().read_key(); }
// exit_program() must not return: under noreturn, coming back here would be undefined behaviour.
[[noreturn]] void dos_exit(int status) { Machine::current().exit_program(status); }
int dos_atexit(void (*function)()) { return Machine::current().add_exit_function(function); }
// The address of the count is handed on, not its value, so the count can still change after this
// call.
void dos_crash_buffer(int handle, const uint8_t* buffer, const volatile uint16_t* count) {
  Machine::current().set_crash_buffer(handle, buffer, count);
}

// Null from static initialisation, and no function here assigns them: they hold no stream until
// something does.
FILE* dos_stdin = nullptr;
FILE* dos_stdout = nullptr;
FILE* dos_stderr = nullptr;
FILE* dos_stdprn = nullptr;

int dos_open(const char* name, DosOpenMode mode) { return entered().dos().open(name, mode); }
int dos_create(const char* name) { return entered().dos().create(name); }
int dos_close(int handle) { return entered().dos().close(handle); }
int dos_read(int handle, void* buffer, unsigned count) {
  return entered().dos().read(handle, buffer, count);
}
int dos_write(int handle, const void* buffer, unsigned count) {
  return entered().dos().write(handle, buffer, count);
}
int32_t dos_seek(int handle, int32_t offset, int whence) {
  return entered().dos().seek(handle, offset, whence);
}
int dos_dup(int handle) { return entered().dos().dup(handle); }
int dos_force_dup(int handle, int target) { return entered().dos().force_dup(handle, target); }
// Reads the error without entering the machine, so asking for it does not itself deliver what is
// due after the failed call.
int dos_last_error() { return Machine::current().dos().last_error(); }
const char* dos_error_text(int error) { return Machine::current().dos().error_text(error); }
FILE* dos_fopen(const char* name, const char* mode) { return entered().dos().fopen(name, mode); }
FILE* dos_freopen(const char* name, const char* mode, FILE* stream) {
  return entered().dos().freopen(name, mode, stream);
}
int dos_fileno(FILE* stream) { return Machine::current().dos().fileno(stream); }
int dos_find_first(const char* pattern, uint8_t attribute, DosFindData* data) {
  return entered().dos().find_first(pattern, attribute, data);
}
// Takes nothing but data, which must be the structure that dos_find_first() filled.
int dos_find_next(DosFindData* data) { return entered().dos().find_next(data); }
int dos_get_file_time(int handle, uint16_t* date, uint16_t* time) {
  return entered().dos().get_file_time(handle, date, time);
}
int dos_disk_free(int drive, DosDiskFree* result) { return entered().dos().disk_free(drive, result); }
DosDate dos_get_date() { return entered().dos().get_date(); }
DosTime dos_get_time() { return entered().dos().get_time(); }

// notices
void host_notice(const char* text) { host::post_notice(text); }
void host_log_status(const char* text) { host::post_status(host::StatusItem::kLog, text); }
