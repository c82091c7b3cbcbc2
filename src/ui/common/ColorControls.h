#pragma once
// CColorStatic: a label with settable text and background colours.
// CColorRadioButton: a push-like radio button painted by the program: checked and unchecked
// background and text colours, a sunken edge when checked or pushed, a raised one otherwise. A
// click on an unchecked button checks it and unchecks its following radio siblings; a click on the
// checked one only notifies (clicked()).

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
    void SetCheck(int state);  // 0 unchecked, 1 checked
    int GetCheck() const;
    QColor CurrentBackground() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_checkedText;
    QColor m_uncheckedText;
    QColor m_checkedBackground;
    QColor m_uncheckedBackground;
    bool m_checked = false;
    bool m_pushed = false;
};
