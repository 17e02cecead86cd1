// Empty program entry that reports success, and a reset without effect.
int tekben_main(int, char**) { return 0; }
void program_reset() {}
