#pragma once
// Text at the widget boundary: the store and the mail side hold Shift_JIS (code page 932) bytes,
// widgets hold QString. Conversion happens here and nowhere else.

#include <QString>

#include <string>

class QWidget;

// Shift_JIS bytes as a QString; a byte sequence that is no code page 932 text becomes U+FFFD.
QString FromSjis(const std::string& bytes);

// The code page 932 form of `text`; false (and `bytes` unchanged) when a character has none.
[[nodiscard]] bool ToSjis(const QString& text, std::string& bytes);

// The message shown when typed text has no code page 932 form.
QString NoSjisFormText(const QString& text);

// ToSjis for text a user typed: when a character has no code page 932 form, says so in a message
// box (with `caption`) naming the first such character, and answers false.
[[nodiscard]] bool TakeSjisText(QWidget* parent, const QString& text, std::string& bytes,
                                const QString& caption);
