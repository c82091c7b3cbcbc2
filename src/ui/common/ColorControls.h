#pragma once
// CColorStatic: a label with settable text and background colours.
// CColorRadioButton: a push-like radio button painted by the program: checked and unchecked
// background and text colours, a sunken edge when checked or pushed, a raised one otherwise. It is
// a checkable, auto-exclusive button, so it forms one group with the checkable auto-exclusive
// buttons beside it (radio buttons, other push-like ones): a click on an unchecked button checks it
// and unchecks the others; a click on the checked one changes nothing and only notifies (clicked()).
// A press that leaves the button before the release does nothing.

#include <QColor>
#include <QLabel>
#include <QPushButton>

class CColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor TextColor() const { return m_text; }
    QColor BkColor() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_text;
    QColor m_background;
};

class CColorRadioButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorRadioButton(const QString& text, QWidget* parent = nullptr);
    void SetCheckedBackground(const QColor& checked, const QColor& unchecked);
    // 1 checks it (and, as in any radio group, unchecks the others); 0 unchecks it alone.
    void SetCheck(int state);
    int GetCheck() const;
    QColor CurrentBackground() const;
    QColor CurrentTextColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_checkedText;
    QColor m_uncheckedText;
    QColor m_checkedBackground;
    QColor m_uncheckedBackground;
};
