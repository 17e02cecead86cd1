// A word for the operator from the program, outside its own screen: the
// host shows it on its notice row and lists it at the end of the run.
#pragma once

void host_notice(const char* text);
// What the host's status line says of the log: its file, or that there is
// none.
void host_log_status(const char* text);
