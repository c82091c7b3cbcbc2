#pragma once
// Naming of controls: every widget a screen, a test or assistive technology reaches has an
// objectName that says what it is (sendButton) and the control id of the screen's layout as the
// dynamic property "controlId" (1003).

#include <QWidget>

inline constexpr const char* kControlIdProperty = "controlId";

// Names `widget` and gives it its control id; answers the widget.
template <class W>
W* NameControl(W* widget, const char* objectName, int controlId)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setProperty(kControlIdProperty, controlId);
    return widget;
}

// The descendant of `root` with this control id, or null.
QWidget* FindControl(QWidget* root, int controlId);
