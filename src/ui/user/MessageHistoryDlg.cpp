/*
 * Builds and runs the common part of the message history screens. A derived constructor calls
 * AddBox for its boxes and then AddButtons; later OnInitDialog opens a store, has FillBoxes load
 * the texts and starts the timer. FillBoxes passes its rows to NoteShown, and OnDelete uses the id
 * kept there as the upper limit of the deletion. The ways out all go through done() with a screen
 * code.
 */
#include "ui/user/MessageHistoryDlg.h"

#include "store/DataStore.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

CMessageHistoryDlg::CMessageHistoryDlg(int templateId, const std::string& userId, const HistorySide& side,
                                       QWidget* parent)
    : CBaseDialog(templateId, parent), m_side(side), m_layout(new QVBoxLayout(this)), m_userId(userId)
{
    setWindowTitle(QStringLiteral("伝言確認"));
}

QPlainTextEdit* CMessageHistoryDlg::AddBox(const QString& label, const char* name, int controlId)
{
    auto* title = new QLabel(label, this);
    auto* box = NameControl(new QPlainTextEdit(this), name, controlId);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    box->setMinimumSize(520, 120);
    title->setBuddy(box);
    m_layout->addWidget(title);
    m_layout->addWidget(box, 1);
    m_boxes.push_back(box);
    return box;
}

void CMessageHistoryDlg::AddButtons(const OtherScreen& other)
{
    auto* row = new QHBoxLayout;
    auto addButton = [&](const QString& text, const char* name, int id) {
        auto* button = NameControl(new QPushButton(text, this), name, id);
        row->addWidget(button);
        return button;
    };
    m_writeButton = addButton(QStringLiteral("伝言を書く"), "writeButton", 1037);
    m_otherButton = addButton(QString::fromUtf8(other.text), other.name, other.controlId);
    QPushButton* deleteButton = addButton(QStringLiteral("伝言を削除"), "deleteButton", 1021);
    QPushButton* endButton = addButton(QStringLiteral("終了"), "endButton", 1022);
    QPushButton* backButton = addButton(QStringLiteral("戻る"), "backButton", 1023);
    m_layout->addLayout(row);

    // done() also serves the modeless window: it hides it, and closes a question left open on it.
    connect(m_writeButton, &QPushButton::clicked, this, [this] { done(ScreenCode::MessageWrite); });
    // The code is copied into the lambda because `other` is only a reference to the caller's
    // object, which may be gone by the time of the click.
    connect(m_otherButton, &QPushButton::clicked, this, [this, code = other.code] { done(code); });
    connect(deleteButton, &QPushButton::clicked, this, &CMessageHistoryDlg::OnDelete);
    connect(endButton, &QPushButton::clicked, this, [this] { done(ScreenCode::CardWait); });
    connect(backButton, &QPushButton::clicked, this, [this] { done(ScreenCode::Top); });
}

bool CMessageHistoryDlg::CreateModeless(QWidget* parent)
{
    // Set before show(), since OnInitDialog reads it to decide whether to hide the two buttons;
    // afterwards it records whether the window really became visible.
    m_modeless = true;
    if (parent != parentWidget()) {
        // The flags are passed along because setParent with a parent alone would clear the window
        // flags and embed the dialog in the other screen.
        setParent(parent, windowFlags());
    }
    setModal(false);
    show();
    m_modeless = isVisible();
    return m_modeless;
}

void CMessageHistoryDlg::NoteShown(const RowList& rows)
{
    for (const FieldMap& row : rows) {
        // A missing or non-numeric id counts as 0 and leaves the maximum as it is. Ids 7, 12 and 9
        // give 12, whatever their order.
        m_newestShownId = std::max(m_newestShownId, std::atoll(FieldValue(row, "memora_id").c_str()));
    }
}

void CMessageHistoryDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    {
        CDataStore store;
        FillBoxes(store);
    }
    if (m_modeless) {
        m_writeButton->hide();
        m_otherButton->hide();
    }
    SetTimer();
}

void CMessageHistoryDlg::OnScreenTimer()
{
    // A hidden side window waits to be shown again; only a visible one ends.
    if (isVisible() && !IsCardHolderPresent(m_userId)) {
        done(ScreenCode::CardWait);
    }
}

void CMessageHistoryDlg::OnCancel() { done(ScreenCode::Top); }

void CMessageHistoryDlg::OnDelete()
{
    const QString caption = QString::fromUtf8(m_side.caption);
    if (!CMessageBox::Ask(this, QString::fromUtf8(m_side.question), caption)) {
        return;
    }
    CDataStore store;
    if ((store.*m_side.deleteUpTo)(m_userId, std::to_string(m_newestShownId)) != 0) {
        CMessageBox::Show(this, QString::fromUtf8(m_side.failed), caption);
        return;
    }
    for (QPlainTextEdit* box : m_boxes) {
        box->clear();
    }
    // The boxes are empty now, so the limit returns to its starting value; a second deletion would
    // pass "0".
    m_newestShownId = 0;
    CMessageBox::Show(this, QString::fromUtf8(m_side.deleted), caption);
}
