/*
 * Puts up a modal message box and turns its outcome into a BoxAnswer, or takes the answer from
 * test state without building a box. Ask goes through Show, and the test functions work on the one
 * process-wide state that Show looks at before it does anything visible. Both ways through Show
 * end by appending to the history, so a test can check real and simulated boxes alike. The state
 * outlives the boxes, so tests that run in one process need ResetForTest between them.
 */
#include "ui/common/MessageBox.h"

#include "ui/common/AppTexts.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

#include <deque>

namespace {

struct TestAnswers {
    std::deque<BoxAnswer> queue;
    bool autoAnswer = false;
    std::vector<CMessageBox::Shown> history;
};

TestAnswers& Answers()
{
    static TestAnswers answers;
    return answers;
}

// The screen a box belongs to: the nearest dialog at or above `parent`.
QDialog* ScreenOf(QWidget* parent)
{
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            return dialog;
        }
    }
    return nullptr;
}

// What counts as the answer when nobody decided. RetryEnd falls under No together with YesNo, so
// silence never confirms a question or starts another try.
BoxAnswer Unanswered(BoxButtons buttons) { return buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No; }

QMessageBox::Icon IconOf(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok: return QMessageBox::Information;
    case BoxButtons::YesNo: return QMessageBox::Question;
    case BoxButtons::RetryEnd: break;
    }
    return QMessageBox::Warning;
}

}  // namespace

BoxAnswer CMessageBox::Show(QWidget* parent, const QString& text, const QString& caption, BoxButtons buttons)
{
    const QString title = caption.isEmpty() ? QString::fromUtf8(kAppName) : caption;
    TestAnswers& answers = Answers();
    // A queued answer wins over auto answer. With Yes queued and auto answer off, the first call
    // returns Yes and the second one opens a real box.
    if (!answers.queue.empty() || answers.autoAnswer) {
        BoxAnswer answer = Unanswered(buttons);
        if (!answers.queue.empty()) {
            answer = answers.queue.front();
            answers.queue.pop_front();
        }
        answers.history.push_back({text, title, buttons, answer});
        return answer;
    }

    QMessageBox box(IconOf(buttons), title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    QPushButton* retry = nullptr;
    switch (buttons) {
    case BoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case BoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter presses the default button, so a key hit without reading answers No.
        box.setDefaultButton(QMessageBox::No);
        break;
    case BoxButtons::RetryEnd:
        retry = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
        box.setDefaultButton(retry);
        // Escape and the close box count as pressing this button and so answer No.
        box.setEscapeButton(box.addButton(QStringLiteral("終了"), QMessageBox::RejectRole));
        break;
    }
    // The screen under the box ended (the card was taken away): the question was put to someone
    // else, so it closes unanswered.
    bool screenEnded = false;
    QPointer<QMessageBox> guard(&box);
    if (QDialog* screen = ScreenOf(parent)) {
        // The box is the connection's context object, so the connection goes with the box and a
        // screen that ends later no longer reaches the captured locals.
        QObject::connect(screen, &QDialog::finished, &box, [&screenEnded, guard] {
            screenEnded = true;
            if (guard) {
                // This makes exec() return. The value passed is not looked at, because screenEnded
                // skips the evaluation below.
                guard->done(QMessageBox::No);
            }
        });
    }
    const int result = box.exec();
    // Yes and Ok replace this start value below; a pressed No needs no branch, as it is the start
    // value already.
    BoxAnswer answer = Unanswered(buttons);
    if (!screenEnded) {
        // Custom buttons make exec()'s result opaque: the button pressed tells.
        if (buttons == BoxButtons::RetryEnd) {
            answer = box.clickedButton() == retry ? BoxAnswer::Retry : BoxAnswer::No;
        } else if (result == QMessageBox::Yes) {
            answer = BoxAnswer::Yes;
        } else if (result == QMessageBox::Ok) {
            answer = BoxAnswer::Ok;
        }
    }
    answers.history.push_back({text, title, buttons, answer});
    return answer;
}

bool CMessageBox::Ask(QWidget* parent, const QString& text, const QString& caption)
{
    return Show(parent, text, caption, BoxButtons::YesNo) == BoxAnswer::Yes;
}

void CMessageBox::QueueAnswer(BoxAnswer answer) { Answers().queue.push_back(answer); }

void CMessageBox::SetAutoAnswer(bool on) { Answers().autoAnswer = on; }

// The reference is to the live list: a later Show appends to it and ResetForTest empties it, so
// copy entries that must last.
const std::vector<CMessageBox::Shown>& CMessageBox::History() { return Answers().history; }

void CMessageBox::ResetForTest()
{
    TestAnswers& answers = Answers();
    answers.queue.clear();
    answers.history.clear();
    answers.autoAnswer = false;
}
