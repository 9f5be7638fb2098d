// Dots per inch of the Win32 window: lengths laid out at 96 dpi scaled to the monitor's. Main thread only.
#pragma once

#include <windows.h>

// Scales a length in pixels at 96 dots per inch to `dpi` (rounded to the nearest pixel).
inline int ScaleToDpi(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

// The dots per inch of the monitor window `h` is on: GetDpiForWindow where the system has it (looked up at run time,
// Windows 10 1607 and later), else the screen's LOGPIXELSY.
int WindowDpi(HWND h);
