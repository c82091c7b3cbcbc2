#pragma once
// CPortSpinBox: a port number field with arrows, empty or 1 to 65535. Empty (value 0) means "not
// set", which the settings store as NULL; the digits show without group separator.

#include <QSpinBox>

#include <string>

class CPortSpinBox : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int kMaxPort = 65535;

    explicit CPortSpinBox(QWidget* parent = nullptr);

    // The stored setting: a number 1 to 65535 shows as it is, anything else as empty.
    void SetPortText(const std::string& text);
    // The setting to store: empty or the port's digits.
    std::string PortText() const;
    bool IsEmpty() const { return value() == 0; }

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};
