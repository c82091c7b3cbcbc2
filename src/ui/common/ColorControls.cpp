/*
 * Paints a label and a push-like radio button in colours the program sets. CColorStatic fills its
 * rectangle and lets QLabel draw the text over it, while CColorRadioButton draws background, edge,
 * text and focus frame itself. The button picks its colours from the checked state at each
 * repaint, so a change of state needs no colour call.
 */
#include "ui/common/ColorControls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace {

// The edge is two pixels wide; the text keeps clear of it, the focus frame two pixels further in.
constexpr int kEdgeWidth = 2;
constexpr int kFocusInset = 4;

}  // namespace

CColorStatic::CColorStatic(QWidget* parent)
    : QLabel(parent), m_text(palette().color(QPalette::ButtonText)), m_background(palette().color(QPalette::Button))
{
}

void CColorStatic::SetTextColor(const QColor& colour)
{
    m_text = colour;
    QPalette colours = palette();
    // QLabel draws its text in the palette's WindowText colour, so storing m_text alone would
    // change nothing on screen.
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

void CColorStatic::SetBkColor(const QColor& colour)
{
    m_background = colour;
    // The background is not in the palette, so the repaint has to be requested here.
    update();
}

void CColorStatic::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent opens its own, since a
        // widget takes one active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
    }
    QLabel::paintEvent(event);
}

// The unchecked colours copy the checked ones, which relies on the header declaring each checked
// member before its unchecked partner.
CColorRadioButton::CColorRadioButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      m_checkedText(palette().color(QPalette::ButtonText)),
      m_uncheckedText(m_checkedText),
      m_checkedBackground(palette().color(QPalette::Button)),
      m_uncheckedBackground(m_checkedBackground)
{
    setCheckable(true);
    setAutoExclusive(true);
    setAutoDefault(false);
}

void CColorRadioButton::SetCheckedBackground(const QColor& checked, const QColor& unchecked)
{
    m_checkedBackground = checked;
    m_uncheckedBackground = unchecked;
    update();
}

void CColorRadioButton::SetCheck(int state)
{
    if (state != 0) {
        setChecked(true);
    } else if (isChecked()) {
        // Qt refuses to uncheck the checked button of an auto-exclusive group on its own.
        setAutoExclusive(false);
        setChecked(false);
        // Restored at once, or the button would drop out of its group and stay checked when a
        // neighbour is clicked.
        setAutoExclusive(true);
    }
    update();
}

int CColorRadioButton::GetCheck() const { return isChecked() ? 1 : 0; }

QColor CColorRadioButton::CurrentBackground() const
{
    return isChecked() ? m_checkedBackground : m_uncheckedBackground;
}

QColor CColorRadioButton::CurrentTextColor() const { return isChecked() ? m_checkedText : m_uncheckedText; }

void CColorRadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect item = rect();
    painter.fillRect(item, CurrentBackground());
    // The null brush leaves the interior alone, so the background filled just before stays visible
    // inside the edge.
    qDrawWinButton(&painter, item, palette(), isChecked() || isDown(), nullptr);

    QRect textRect = item.adjusted(kEdgeWidth, kEdgeWidth, -kEdgeWidth, -kEdgeWidth);
    if (isDown()) {
        // A 100 by 30 button has its text rectangle at 2,2 with 96 by 26; held down it becomes 3,3
        // with 95 by 25, which nudges the centred text to the lower right.
        textRect.adjust(1, 1, 0, 0);
    }
    painter.setPen(CurrentTextColor());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = item.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
        focus.backgroundColor = CurrentBackground();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
