#pragma once
// How a screen shows an administration screen on top of itself (the simple main window's four
// administrator buttons) without depending on the administration screens: the application sets
// the opener; with none set, nothing opens.

#include <functional>

class QWidget;

// Runs the screen with this template id (129, 130, 143 or 148) modally over `parent`.
using ScreenOpener = std::function<void(int templateId, QWidget* parent)>;

void SetAdminScreenOpener(ScreenOpener opener);
void OpenAdminScreen(int templateId, QWidget* parent);
