/*
 * Turns progress reports into the visibility, text and range of a label and a bar that it uses but
 * does not own.
 */
#include "ui/common/ProgressPresenter.h"

#include "ui/common/WidgetText.h"

#include <QLabel>
#include <QProgressBar>

CProgressPresenter::CProgressPresenter(QLabel* label, QProgressBar* bar, bool showLabelOnText)
    : m_label(label), m_bar(bar), m_showLabelOnText(showLabelOnText)
{
}

void CProgressPresenter::OnProgressText(const std::string& text)
{
    const QString shown = FromSjis(text);
    // This returns before anything is shown, so a repeated text does not bring back hidden
    // widgets.
    if (shown == m_label->text()) {
        return;
    }
    m_bar->show();
    m_label->setText(shown);
    if (m_showLabelOnText) {
        m_label->show();
    }
}

void CProgressPresenter::OnProgressShow(int position, int count)
{
    m_label->show();
    m_bar->show();
    // The range comes first, as setValue ignores a value outside it. A count of 0 gives 0..0,
    // which Qt draws as a busy indicator.
    m_bar->setRange(0, count);
    m_bar->setValue(position);
}

void CProgressPresenter::OnProgressHide()
{
    m_label->hide();
    m_bar->hide();
}
