#pragma once
// PressShiftKey: keeps the display awake and the screen saver away while a registered card lies on
// the reader. The application sets how (X11 screen saver reset, the session bus, or a synthetic
// Shift press, as memora.conf says); until then it does nothing (offscreen, tests).

#include <functional>

void SetPressShiftKey(std::function<void()> press);
void PressShiftKey();
