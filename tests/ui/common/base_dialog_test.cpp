/*
 * Drives a small sample dialog to check what CBaseDialog gives a screen: its handling of Enter and
 * Escape, its timers, its About box and the saved window centre. SampleScreen ends with codes of
 * its own, so a result shows which path closed it. Where a call blocks in a modal loop, the test
 * first queues a zero timer that acts from inside that loop. The last test leaves dialogs aside
 * and follows the text, bar and visibility that CProgressPresenter drives.
 */
#include "../UiTestSupport.h"

#include "ui/common/AboutDialog.h"
#include "ui/common/BaseDialog.h"
#include "ui/common/KeepAwake.h"
#include "ui/common/ProgressPresenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Differs from the button's -4 and from QDialog's own 0 and 1, so a result of -2 can come only
// through OnCancel.
constexpr int kCancelCode = -2;

// A screen as the router's screens are: buttons, a one-line and a multi-line edit, its own cancel
// code, and its own timer started in OnInitDialog.
class SampleScreen : public CBaseDialog {
public:
    SampleScreen() : CBaseDialog(138)
    {
        auto* layout = new QVBoxLayout(this);
        m_button = new QPushButton(QStringLiteral("伝言を送る"), this);
        m_line = new QLineEdit(this);
        m_text = new QPlainTextEdit(this);
        layout->addWidget(m_button);
        layout->addWidget(m_line);
        layout->addWidget(m_text);
        // If Enter ever pressed this button, done(-4) would hide the screen and the visibility
        // checks of the Enter test would fail.
        connect(m_button, &QPushButton::clicked, this, [this] { done(-4); });
    }
    using CBaseDialog::KillTimer;
    using CBaseDialog::SetTimer;

    QPushButton* m_button;
    QLineEdit* m_line;
    QPlainTextEdit* m_text;

protected:
    // Runs at the first show, not in the constructor; the timer test relies on this when it
    // expects no timer before show().
    void OnInitDialog() override
    {
        CBaseDialog::OnInitDialog();
        SetTimer();
    }
    void OnCancel() override { done(kCancelCode); }
};

class BaseDialogTest : public ScreenTest {
protected:
    // Runs `screen` modally; `during` runs once the screen shows. Answers the screen's result.
    static int RunModal(SampleScreen& screen, const std::function<void()>& during)
    {
        // Queued rather than called: the zero timer fires once exec() runs its event loop, so the
        // action meets an open modal screen. It has to end the screen, or exec() does not return.
        QTimer::singleShot(0, &screen, during);
        return screen.exec();
    }
};

TEST_F(BaseDialogTest, EnterClosesNothingAndMultiLineEditsKeepTheirEnter)
{
    SampleScreen screen;
    screen.show();
    for (QWidget* target : {static_cast<QWidget*>(&screen), static_cast<QWidget*>(screen.m_line),
                            static_cast<QWidget*>(screen.m_button)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // Qt gives the main Return key and the keypad Enter different codes, so both are tried on
        // the dialog itself, the one-line edit and the button.
        QTest::keyClick(target, Qt::Key_Enter);
        EXPECT_TRUE(screen.isVisible());
    }
    // QDialog makes its push buttons auto-default, and Enter in another field would then click one
    // of them.
    EXPECT_FALSE(screen.m_button->autoDefault());
    screen.m_text->setFocus();
    QTest::keyClicks(screen.m_text, QStringLiteral("a"));
    QTest::keyClick(screen.m_text, Qt::Key_Return);
    QTest::keyClicks(screen.m_text, QStringLiteral("b"));
    // The Return between the two letters has to arrive as a line break, so ignoring Enter must not
    // reach into this edit.
    EXPECT_EQ(screen.m_text->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_TRUE(screen.isVisible());
}

TEST_F(BaseDialogTest, EscapeAndTheCloseBoxGiveTheScreensCancelCode)
{
    SampleScreen byEscape;
    EXPECT_EQ(RunModal(byEscape, [&byEscape] { QTest::keyClick(&byEscape, Qt::Key_Escape); }), kCancelCode);
    SampleScreen byClose;
    EXPECT_EQ(RunModal(byClose, [&byClose] { byClose.close(); }), kCancelCode);
}

TEST_F(BaseDialogTest, TimersStartAtFirstShowAndKillTimerStopsTheCardTimerToo)
{
    SampleScreen screen;
    EXPECT_FALSE(screen.IsCardTimerActive());
    screen.show();
    EXPECT_TRUE(screen.IsCardTimerActive());
    EXPECT_TRUE(screen.IsScreenTimerActive());
    screen.KillTimer();
    EXPECT_FALSE(screen.IsCardTimerActive());
    EXPECT_FALSE(screen.IsScreenTimerActive());
    // KillTimer stopped both timers, so one SetTimer call has to bring both back.
    screen.SetTimer();
    EXPECT_TRUE(screen.IsCardTimerActive());
    EXPECT_TRUE(screen.IsScreenTimerActive());
}

// F1 and the context menu's entry open the About box; the card timer of the screen under it waits.
TEST_F(BaseDialogTest, AboutBoxStopsTheCardTimerWhileItIsOpen)
{
    SampleScreen screen;
    screen.show();
    // Starts with the failing value, so the test also fails if the queued check never runs.
    bool timerWhileOpen = true;
    QString title;
    // Queued before F1 is sent, because that key press does not return until the About box closes.
    // The click on okButton below is what lets it return.
    QTimer::singleShot(0, &screen, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        title = about->windowTitle();
        timerWhileOpen = screen.IsCardTimerActive();
        QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    QTest::keyClick(&screen, Qt::Key_F1);
    EXPECT_FALSE(timerWhileOpen);
    EXPECT_EQ(title, QStringLiteral("QRVミルファのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_TRUE(screen.IsCardTimerActive());
    EXPECT_EQ(AboutEntryText(), QStringLiteral("QRVミルファ のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
}

// A registered card keeps the display awake on every card tick; an unknown card does not.
TEST_F(BaseDialogTest, OnlyARegisteredCardKeepsTheDisplayAwake)
{
    SaveUsers();
    int presses = 0;
    // Replaces the key press with a counter. The lambda refers to the local `presses`, so it is
    // taken out again before the test ends.
    SetPressShiftKey([&presses] { ++presses; });
    SampleScreen screen;
    screen.show();
    PutCard("0000000000000001");
    // Three timer periods give the unknown card several ticks in which a wrong key press would be
    // counted.
    QTest::qWait(3 * CBaseDialog::kTimerPeriodMs);
    EXPECT_EQ(presses, 0);
    PutCard(kAnn);
    // Two presses are asked for, since a single one could come from the card's arrival alone and
    // would not show that ticks repeat it.
    EXPECT_TRUE(QTest::qWaitFor([&presses] { return presses >= 2; }, 5000));
    SetPressShiftKey({});
}

class WindowCentreTest : public ScreenTest {
protected:
    // A null argument leaves the key out, an empty string stores an empty value, so a test can
    // tell a missing setting from an empty one.
    static FieldMap Centre(const char* left, const char* top)
    {
        FieldMap settings;
        if (left) {
            settings["window_left"] = left;
        }
        if (top) {
            settings["window_top"] = top;
        }
        return settings;
    }
};

TEST_F(WindowCentreTest, SavedCentreIsRestored)
{
    SampleScreen saved;
    saved.resize(301, 201);
    saved.move(100, 80);
    saved.show();
    // Integer halves of odd sizes: with the client area at (100, 80), the centre is (100 + 150, 80
    // + 100) = (250, 180).
    const QPoint expected(saved.geometry().left() + 301 / 2, saved.geometry().top() + 201 / 2);
    saved.SaveWindowCentre();

    FieldMap settings;
    CDataStore store;
    (void)store.getDefault(settings);
    EXPECT_EQ(settings["window_left"], std::to_string(expected.x()));
    EXPECT_EQ(settings["window_top"], std::to_string(expected.y()));

    SampleScreen restored;
    restored.resize(101, 51);
    restored.RestoreWindowCentre(settings);
    EXPECT_EQ(restored.geometry().size(), QSize(101, 51));
    // The restored window has another size, which shows that the centre is kept and not the
    // corner: from (250, 180) a 101 x 51 window starts at (250 - 50, 180 - 25) = (200, 155).
    EXPECT_EQ(restored.geometry().left(), expected.x() - 101 / 2);
    EXPECT_EQ(restored.geometry().top(), expected.y() - 51 / 2);
}

TEST_F(WindowCentreTest, OnlyBothSettingsMoveTheWindow)
{
    // In each case one axis is missing or empty. Moving along the other axis alone would already
    // change the geometry and fail.
    for (const FieldMap& settings : {Centre("400", nullptr), Centre(nullptr, "300"), Centre("", "300"),
                                     Centre("400", "")}) {
        SampleScreen screen;
        screen.move(10, 20);
        const QRect before = screen.geometry();
        screen.RestoreWindowCentre(settings);
        EXPECT_EQ(screen.geometry(), before);
    }
}

// A centre saved on a monitor that is gone comes back onto a screen that is there.
TEST_F(WindowCentreTest, OffScreenCentreIsPulledBack)
{
    SampleScreen screen;
    screen.resize(200, 100);
    screen.RestoreWindowCentre(Centre("-5000", "90000"));
    const QPoint centre = screen.geometry().center();
    // screenAt() answers null for a point on no screen. The centre alone is checked, so the
    // window's edges may still reach past the screen.
    EXPECT_NE(QGuiApplication::screenAt(centre), nullptr) << centre.x() << "," << centre.y();
}

TEST(ProgressPresenterTest, RepeatedTextChangesNothing)
{
    TestGuiApplication();
    QWidget window;
    auto* label = new QLabel(QStringLiteral("メール送信中"), &window);
    auto* bar = new QProgressBar(&window);
    window.show();
    // Hidden after the window is shown, so that isVisible() speaks of the widget itself; a child
    // of a hidden window is never visible.
    label->hide();
    bar->hide();
    CProgressPresenter presenter(label, bar);
    presenter.OnProgressText("\x83\x81\x81\x5B\x83\x8B\x91\x97\x90\x4D\x92\x86");  // メール送信中, as shown
    EXPECT_FALSE(bar->isVisible());
    presenter.OnProgressText("\x8E\xF3\x90\x4D\x92\x86");  // 受信中
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("受信中"));
    presenter.OnProgressShow(3, 10);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 3);
    // Hiding does not forget the last text, which is why the same text sent afterwards counts as a
    // repeat and leaves the bar hidden.
    presenter.OnProgressHide();
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(bar->isVisible());
    presenter.OnProgressText("\x8E\xF3\x90\x4D\x92\x86");  // 受信中 again: the bar stays hidden
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
