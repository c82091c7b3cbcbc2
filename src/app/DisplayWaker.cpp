#include "app/DisplayWaker.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QString>
#include <QtGui/qguiapplication_platform.h>

// Xlib's macros (None, Bool, Status …) clash with Qt's names: include it after Qt.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

Display* X11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool IsOffscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

}  // namespace

CDisplayWaker::Method CDisplayWaker::MethodNamed(const std::string& name)
{
    return name == "shift" ? Method::ShiftKey : Method::Reset;
}

CDisplayWaker::CDisplayWaker(Method method) : m_method(method) {}

void CDisplayWaker::Prepare()
{
    m_prepared = true;
    if (m_method != Method::Reset || IsOffscreen()) {
        return;
    }
    // Asked once: the desktop's screen saver service does not come and go while memora runs.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    m_sessionBusOffersActivity = bus.isConnected() && bus.interface() &&
                                 bus.interface()->isServiceRegistered(kScreenSaverService).value();
}

void CDisplayWaker::Wake()
{
    if (!m_prepared) {
        Prepare();
    }
    if (IsOffscreen()) {
        return;
    }
    Display* display = X11Display();
    if (m_method == Method::ShiftKey) {
        if (display) {
            const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
            XFlush(display);
        }
        return;
    }
    if (display) {
        XResetScreenSaver(display);
        XFlush(display);
    }
    if (m_sessionBusOffersActivity) {
        // Sent without waiting for the answer: the card timer must never stall on the bus.
        QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
            kScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaverService,
            QStringLiteral("SimulateUserActivity")));
    }
}
