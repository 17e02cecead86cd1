// The program's entry: TEKBEN CALL [FILE [SPEED]].
#pragma once

// argv[0] is the program name.  Returns the exit status of a normal end;
// other ends go through dos_exit().
int tekben_main(int argc, char** argv);
// Puts every table of the program back to its start values.
void program_reset();
