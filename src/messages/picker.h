// The message picker: MES-0 to MES-9 in a popup over the traffic window.
#pragma once
#include <cstdint>

int16_t message_picker();  // the key pressed, unchanged
