#pragma once
// The choice of how a mail client protects its connection ("mail_smtp_security",
// "mail_pop_security"), as a combo box beside the server's port.

#include <QComboBox>

#include <string>

enum class MailServerKind { Smtp, Pop3 };

class CMailSecurityChoice : public QComboBox {
    Q_OBJECT
public:
    explicit CMailSecurityChoice(QWidget* parent = nullptr);

    // Selects the stored setting (case does not matter); a text that names no choice is kept as
    // an entry of its own, so that saving does not change it unseen.
    void SetSetting(const std::string& value);
    // The setting to store: "", "tls", "starttls", "none" (or the unknown text kept).
    std::string Setting() const;
    bool IsUnencrypted() const { return Setting() == "none"; }
    // The usual port of the chosen protection for that server, or 0 when there is none.
    int SuggestedPort(MailServerKind kind) const;
};
