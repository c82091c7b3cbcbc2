#pragma once
// CProgressPresenter: shows the mail workers' (or the migration's) progress on a screen's status
// label and progress bar, on the GUI thread.
//
// Show: label and bar visible, range 0..count, position. Hide: both hidden. Text: when it differs
// from the label's text, the bar is shown and the text set (with showLabelOnText, the label is shown
// too); a repeated text changes nothing.

#include "mail/EventLoopWindow.h"

class QLabel;
class QProgressBar;

class CProgressPresenter : public IProgressView {
public:
    CProgressPresenter(QLabel* label, QProgressBar* bar, bool showLabelOnText = false);

    void OnProgressText(const std::string& text) override;  // Shift_JIS text
    void OnProgressShow(int position, int count) override;
    void OnProgressHide() override;

private:
    QLabel* m_label;
    QProgressBar* m_bar;
    bool m_showLabelOnText;
};
