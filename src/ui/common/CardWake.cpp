#include "ui/common/CardWake.h"

#include "card/FeliCaReader.h"
#include "ui/common/BaseDialog.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

class CCardWake::CReceiver : public QObject {
public:
    explicit CReceiver(CCardWake& wake) : m_wake(wake) {}

    bool event(QEvent* event) override
    {
        if (event->type() != EventType()) {
            return QObject::event(event);
        }
        m_wake.WakeScreens();
        return true;
    }

    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

private:
    CCardWake& m_wake;
};

CCardWake::CCardWake(CFeliCaReader& reader) : m_reader(reader), m_receiver(std::make_unique<CReceiver>(*this))
{
    m_reader.SetChangeListener([this] { Announce(); });
}

CCardWake::~CCardWake()
{
    // Once this returns the reader's thread is out of Announce for good; m_receiver then takes a
    // waiting event with it.
    m_reader.SetChangeListener({});
}

void CCardWake::Announce()
{
    const std::lock_guard lock(m_postLock);
    if (!m_posted) {
        m_posted = true;
        QCoreApplication::postEvent(m_receiver.get(), new QEvent(CReceiver::EventType()));
    }
}

void CCardWake::WakeScreens()
{
    {
        // From here on a new announcement needs an event of its own.
        const std::lock_guard lock(m_postLock);
        m_posted = false;
    }
    ExpireCardReading();
    // A screen's work may end or destroy another screen (done, a message box's own loop).
    std::vector<QPointer<CBaseDialog>> screens;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* screen = qobject_cast<CBaseDialog*>(window)) {
            screens.emplace_back(screen);
        }
    }
    for (const QPointer<CBaseDialog>& screen : screens) {
        if (screen) {
            screen->OnCardChange();
        }
    }
}
