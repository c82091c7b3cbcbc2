#pragma once
// CDisplayWaker: the work behind PressShiftKey - keeps the display awake and the screen saver away
// while a registered card lies on the reader.
//
// Reset (the default): on X11 XResetScreenSaver, which also resets the server's idle time and
// DPMS; and, where the session bus offers it (GNOME, KDE, also under Wayland),
// org.freedesktop.ScreenSaver.SimulateUserActivity. No key is pressed: under Japanese input methods
// (mozc through fcitx or ibus) a lone Shift toggles the input mode, every 200 ms while someone types.
// ShiftKey: a synthetic Shift press and release through XTest, for sites that want exactly that
// (memora.conf: [screen] keep_awake=shift).
// On any other platform (offscreen) nothing happens.

#include <string>

class CDisplayWaker {
public:
    enum class Method { Reset, ShiftKey };

    // The method of memora.conf's [screen] keep_awake value ("shift"; anything else: Reset).
    static Method MethodNamed(const std::string& name);

    explicit CDisplayWaker(Method method);
    CDisplayWaker(const CDisplayWaker&) = delete;
    CDisplayWaker& operator=(const CDisplayWaker&) = delete;

    // Call on the GUI thread, with the application object made.
    void Wake();

private:
    void Prepare();

    Method m_method;
    bool m_prepared = false;
    bool m_sessionBusOffersActivity = false;
};
