/*
 * Offers the connection protections as combo entries whose item data is the setting to store, so
 * one table serves the display, the stored value and the suggested port.
 */
#include "ui/admin/MailSecurityChoice.h"

namespace {

struct Choice {
    const char* text;
    const char* setting;
    int smtpPort;
    int popPort;
};

constexpr Choice kChoices[] = {
    {"自動 (STARTTLSが使えれば使う)", "", 0, 0},
    {"SSL/TLS", "tls", 465, 995},
    {"STARTTLS", "starttls", 587, 110},
    {"暗号化しない", "none", 0, 0},
};

}  // namespace

CMailSecurityChoice::CMailSecurityChoice(QWidget* parent) : QComboBox(parent)
{
    for (const Choice& choice : kChoices) {
        addItem(QString::fromUtf8(choice.text), QString::fromUtf8(choice.setting));
    }
}

// The search uses the lower-cased text: "TLS" selects the "tls" entry, and Setting() then answers
// "tls". An unmatched "Foo" is appended and selected with its capitals kept.
void CMailSecurityChoice::SetSetting(const std::string& value)
{
    const QString setting = QString::fromStdString(value).toLower();
    int index = findData(setting);
    if (index < 0) {
        addItem(QString::fromStdString(value), QString::fromStdString(value));
        index = count() - 1;
    }
    setCurrentIndex(index);
}

std::string CMailSecurityChoice::Setting() const { return currentData().toString().toStdString(); }

int CMailSecurityChoice::SuggestedPort(MailServerKind kind) const
{
    const std::string setting = Setting();
    for (const Choice& choice : kChoices) {
        if (setting == choice.setting) {
            // "starttls" gives 587 for Smtp and 110 for Pop3. A kept unknown text matches no row
            // and ends at the 0 below.
            return kind == MailServerKind::Smtp ? choice.smtpPort : choice.popPort;
        }
    }
    return 0;
}
