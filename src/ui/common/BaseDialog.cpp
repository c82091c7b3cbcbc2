#include "ui/common/BaseDialog.h"

#include "card/FeliCaReader.h"
#include "store/DataStore.h"
#include "ui/common/AboutDialog.h"
#include "ui/common/KeepAwake.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

CBaseDialog::CBaseDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_templateId(templateId), m_cardTimer(new QTimer(this)), m_screenTimer(new QTimer(this))
{
    setWindowIcon(QApplication::windowIcon());
    m_cardTimer->setObjectName(QStringLiteral("cardTimer"));
    m_screenTimer->setObjectName(QStringLiteral("screenTimer"));
    connect(m_cardTimer, &QTimer::timeout, this, &CBaseDialog::OnCardTimer);
    connect(m_screenTimer, &QTimer::timeout, this, [this] { OnScreenTimer(); });
}

CBaseDialog::~CBaseDialog() = default;

bool CBaseDialog::IsCardTimerActive() const { return m_cardTimer->isActive(); }
bool CBaseDialog::IsScreenTimerActive() const { return m_screenTimer->isActive(); }

void CBaseDialog::accept() {}

void CBaseDialog::reject() { OnCancel(); }

void CBaseDialog::OnCancel() { done(QDialog::Rejected); }

void CBaseDialog::OnInitDialog()
{
    // A button must never take Enter: it would end the screen.
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    StartCardTimer();
}

void CBaseDialog::showEvent(QShowEvent* event)
{
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CBaseDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();  // never closes the dialog; multi-line edits take their Enter before us
        return;
    case Qt::Key_F1:
        ShowAbout();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CBaseDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("aboutMenu"));
    QAction* about = menu.addAction(AboutEntryText());
    about->setObjectName(QStringLiteral("aboutAction"));
    if (menu.exec(event->globalPos()) == about) {
        ShowAbout();
    }
}

void CBaseDialog::ShowAbout()
{
    m_cardTimer->stop();
    CAboutDlg about(this);
    about.exec();
    StartCardTimer();
}

void CBaseDialog::SetTimer(int id, int periodMs)
{
    if (id == kScreenTimerId) {
        // Started together, the two timers fall due together: one wake-up of the window thread a
        // tick instead of two a few ms apart.
        StartCardTimer();
        m_screenTimer->start(periodMs);
    } else if (!m_cardTimer->isActive()) {
        StartCardTimer();
    }
}

void CBaseDialog::KillTimer(int id)
{
    m_cardTimer->stop();
    if (id == kScreenTimerId) {
        m_screenTimer->stop();
    }
}

void CBaseDialog::OnCardChange()
{
    if (m_cardTimer->isActive()) {
        OnCardTimer();
    }
    if (m_screenTimer->isActive()) {
        OnScreenTimer();
    }
}

void CBaseDialog::StartCardTimer() { m_cardTimer->start(kTimerPeriodMs); }

void CBaseDialog::OnCardTimer()
{
    const std::string reading = ReadCard();
    if (reading == kCardNone || reading == kCardError) {
        return;
    }
    CDataStore store;
    if (store.findUser(reading) == 0) {
        PressShiftKey();
    }
}

namespace {

// Under Wayland a client can neither learn nor choose where its window lies.
bool CanPlaceWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// `centre` when a screen shows it; otherwise the nearest point of the screen nearest to it, so a
// centre saved on a monitor that is gone brings the window back where it can be seen.
QPoint VisibleCentre(const QPoint& centre)
{
    if (QGuiApplication::screenAt(centre) != nullptr) {
        return centre;
    }
    QPoint best = centre;
    long long bestDistance = -1;
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const QPoint inside(std::clamp(centre.x(), area.left(), area.right()),
                            std::clamp(centre.y(), area.top(), area.bottom()));
        const long long dx = inside.x() - centre.x();
        const long long dy = inside.y() - centre.y();
        if (bestDistance < 0 || dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = inside;
        }
    }
    return best;
}

}  // namespace

void CBaseDialog::SaveWindowCentre()
{
    if (!CanPlaceWindows()) {
        return;
    }
    const QRect normal = (isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
    // The right and bottom edges lie just outside the rectangle, as in the saved coordinates.
    const QPoint centre((normal.left() + normal.left() + normal.width()) / 2,
                        (normal.top() + normal.top() + normal.height()) / 2);
    FieldMap settings;
    settings["window_left"] = std::to_string(centre.x());
    settings["window_top"] = std::to_string(centre.y());
    CDataStore store;
    (void)store.setDefault(settings);
}

void CBaseDialog::RestoreWindowCentre(const FieldMap& settings)
{
    const auto left = settings.find("window_left");
    const auto top = settings.find("window_top");
    if (!CanPlaceWindows() || left == settings.end() || top == settings.end() || left->second.empty() ||
        top->second.empty()) {
        return;
    }
    bool okX = false;
    bool okY = false;
    const int cx = QString::fromStdString(left->second).toInt(&okX);
    const int cy = QString::fromStdString(top->second).toInt(&okY);
    if (!okX || !okY) {
        return;
    }
    const QPoint centre = VisibleCentre(QPoint(cx, cy));
    const QSize size = this->size();
    // The size stays; only the centre moves (client rectangle, as SaveWindowCentre reads it).
    setGeometry(QRect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size));
}
