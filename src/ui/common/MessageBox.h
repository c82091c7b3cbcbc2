#pragma once
// CMessageBox: every message box of the program, with the screens' captions and Japanese buttons.
//
// A box still open when the screen under it ends (the card was taken away, so the next person
// stands at the PC) closes as "No" (OK boxes as "OK"), so nobody answers a question that was put
// to the previous card holder.
//
// Tests queue the answers of the next boxes; with auto answer on, a box with no queued answer
// answers OK or No at once. Either way nothing is shown and every box is recorded.

#include <QString>

#include <vector>

class QWidget;

// RetryEnd: "再試行" and "終了", answered Retry or No.
enum class BoxButtons { Ok, YesNo, RetryEnd };
enum class BoxAnswer { Ok, Yes, No, Retry };

class CMessageBox {
public:
    // Shows `text` modally over `parent` (null: no parent) and answers the button pressed. An
    // empty caption means the application's name.
    static BoxAnswer Show(QWidget* parent, const QString& text, const QString& caption = {},
                          BoxButtons buttons = BoxButtons::Ok);
    // A Yes/No question: true on Yes.
    static bool Ask(QWidget* parent, const QString& text, const QString& caption = {});

    // For tests.
    struct Shown {
        QString text;
        QString caption;
        BoxButtons buttons;
        BoxAnswer answer;
    };
    static void QueueAnswer(BoxAnswer answer);
    static void SetAutoAnswer(bool on);
    static const std::vector<Shown>& History();
    static void ResetForTest();  // empties the queue and the history, auto answer off
};
