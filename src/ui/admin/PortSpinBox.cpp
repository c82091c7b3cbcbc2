/*
 * Holds a port as an integer whose 0 stands for the empty field, and converts between that 0 and
 * empty text for typing, display and storage.
 */
#include "ui/admin/PortSpinBox.h"

CPortSpinBox::CPortSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, kMaxPort);
    setGroupSeparatorShown(false);
    setAlignment(Qt::AlignRight);
    setMinimumWidth(90);
}

void CPortSpinBox::SetPortText(const std::string& text)
{
    bool ok = false;
    const int port = QString::fromStdString(text).toInt(&ok);
    // Text that is no number leaves ok false, and "70000" is above the limit; both end as 0, the
    // empty field.
    setValue(ok && port >= 1 && port <= kMaxPort ? port : 0);
}

std::string CPortSpinBox::PortText() const { return IsEmpty() ? std::string() : std::to_string(value()); }

QString CPortSpinBox::textFromValue(int value) const { return value == 0 ? QString() : QString::number(value); }

int CPortSpinBox::valueFromText(const QString& text) const { return text.isEmpty() ? 0 : text.toInt(); }

QValidator::State CPortSpinBox::validate(QString& text, int& pos) const
{
    // An emptied field is a valid "no port"; a typed 0 is not a port.
    if (text.isEmpty()) {
        return QValidator::Acceptable;
    }
    // Refusing a leading zero also keeps out forms such as "080".
    if (text.startsWith(QLatin1Char('0'))) {
        return QValidator::Invalid;
    }
    return QSpinBox::validate(text, pos);
}
