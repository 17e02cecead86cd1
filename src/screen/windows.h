// Text-VRAM windows and status lines.
#pragma once

void window_home();
