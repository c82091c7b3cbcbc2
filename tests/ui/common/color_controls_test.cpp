/*
 * Checks a push-like radio button whose background follows its checked state, and a label with
 * settable text and background colours. The radio tests share a window where the coloured button
 * and a plain checkable button exclude each other, and they follow state, colour and click signal
 * through mouse and program changes. The label test reads the colours back from the palette and
 * from a drawn image.
 */
#include "../UiTestSupport.h"

#include "ui/common/ColorControls.h"

#include <QHBoxLayout>
#include <QSignalSpy>

namespace {

const QColor kLightBlue(192, 192, 255);

// The read-notice choice of the message writing screen: the program-drawn button first, a
// platform-drawn push-like radio button after it.
class ColorRadioButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestGuiApplication();
        m_window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(m_window.get());
        m_wanted = new CColorRadioButton(QStringLiteral("通知を受け取る"), m_window.get());
        m_notWanted = new QPushButton(QStringLiteral("通知はいらない"), m_window.get());
        m_notWanted->setCheckable(true);
        // Auto-exclusion works among buttons of the same parent, so both are children of m_window;
        // otherwise checking one would leave the other checked.
        m_notWanted->setAutoExclusive(true);
        layout->addWidget(m_wanted);
        layout->addWidget(m_notWanted);
        // Read before the colours are set, then handed back as the unchecked colour, so the tests
        // can compare against the button's initial face.
        m_faceColour = m_wanted->CurrentBackground();
        m_wanted->SetCheckedBackground(kLightBlue, m_faceColour);
        m_window->show();
    }

    // Owns both buttons as their parent; the raw pointers below are valid as long as this window
    // lives.
    std::unique_ptr<QWidget> m_window;
    CColorRadioButton* m_wanted = nullptr;
    QPushButton* m_notWanted = nullptr;
    QColor m_faceColour;
};

TEST_F(ColorRadioButtonTest, ClickOnTheUncheckedButtonChecksItAndUnchecksTheOther)
{
    // The other button starts checked, so the click has something to uncheck.
    m_notWanted->setChecked(true);
    QSignalSpy clicks(m_wanted, &QPushButton::clicked);
    QTest::mouseClick(m_wanted, Qt::LeftButton);
    EXPECT_EQ(m_wanted->GetCheck(), 1);
    EXPECT_FALSE(m_notWanted->isChecked());
    EXPECT_EQ(m_wanted->CurrentBackground(), kLightBlue);
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseClick(m_notWanted, Qt::LeftButton);
    EXPECT_EQ(m_wanted->GetCheck(), 0);
    EXPECT_EQ(m_wanted->CurrentBackground(), m_faceColour);
}

TEST_F(ColorRadioButtonTest, ClickOnTheCheckedButtonOnlyNotifies)
{
    m_wanted->SetCheck(1);
    QSignalSpy clicks(m_wanted, &QPushButton::clicked);
    QTest::mouseClick(m_wanted, Qt::LeftButton);
    EXPECT_EQ(m_wanted->GetCheck(), 1);
    EXPECT_FALSE(m_notWanted->isChecked());
    // The state does not change, yet the click is still reported once, so a listener must not take
    // a click for a change.
    EXPECT_EQ(clicks.count(), 1);
}

// Pushed while the button is held and the pointer inside; a release outside does nothing.
TEST_F(ColorRadioButtonTest, PressThatLeavesTheButtonDoesNothing)
{
    QSignalSpy clicks(m_wanted, &QPushButton::clicked);
    QTest::mousePress(m_wanted, Qt::LeftButton);
    EXPECT_TRUE(m_wanted->isDown());
    // 20 pixels past the right edge at half height, so the point lies outside in the horizontal
    // direction alone.
    const QPoint outside(m_wanted->width() + 20, m_wanted->height() / 2);
    QTest::mouseMove(m_wanted, outside);
    QTest::mouseRelease(m_wanted, Qt::LeftButton, {}, outside);
    EXPECT_FALSE(m_wanted->isDown());
    EXPECT_EQ(m_wanted->GetCheck(), 0);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ColorRadioButtonTest, SetCheckSetsTheStateBothWays)
{
    m_wanted->SetCheck(1);
    EXPECT_EQ(m_wanted->GetCheck(), 1);
    m_wanted->SetCheck(0);  // a checked auto-exclusive button can be unchecked this way
    EXPECT_EQ(m_wanted->GetCheck(), 0);
    // Qt's setChecked(false) leaves the checked button of an exclusive group as it is, so
    // SetCheck(0) has to get past that rule. Exclusion must be on again afterwards, or later
    // clicks would no longer uncheck the neighbour.
    EXPECT_TRUE(m_wanted->autoExclusive());
    EXPECT_EQ(m_wanted->CurrentBackground(), m_faceColour);
}

TEST(ColorStaticTest, ColoursStartAsTheButtonsAndChange)
{
    TestGuiApplication();
    CColorStatic label;
    EXPECT_EQ(label.TextColor(), label.palette().color(QPalette::ButtonText));
    EXPECT_EQ(label.BkColor(), label.palette().color(QPalette::Button));
    label.SetTextColor(QColor(255, 0, 0));
    label.SetBkColor(QColor(0, 0, 255));
    EXPECT_EQ(label.TextColor(), QColor(255, 0, 0));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(label.BkColor(), QColor(0, 0, 255));
    label.resize(40, 20);
    const QImage image = label.grab().toImage();
    // A pixel near the corner of the empty 40 x 20 label shows that the background is really
    // painted, which the stored colour alone would not prove.
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 255));
}

}  // namespace
