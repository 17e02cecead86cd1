#include "screen/input.h"

#include <cstring>

#include "platform/dos.h"

int read_line(char* buffer, int size) {
  if (!std::fgets(buffer, size, dos_stdin)) {
    buffer[0] = 0;
    return -1;
  }
  int length = static_cast<int>(std::strlen(buffer));
  if (length > 0 && buffer[length - 1] == '\n') {
    buffer[--length] = 0;
  } else {
    // The answer was longer than the buffer: the rest of its line goes.
    int c;
    while ((c = std::fgetc(dos_stdin)) != EOF && c != '\n') {
    }
  }
  return length;
}
