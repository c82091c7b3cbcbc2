/*
 * Turns two stored settings into check boxes and back. The constructor only builds the widgets;
 * OnInitDialog reads the stored values into the boxes, and OnRegist hands both values over for
 * saving from what the boxes then show. OnCancel saves nothing.
 */
#include "ui/admin/OptionDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

COptionDlg::COptionDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_minimisedCheck(NameControl(new QCheckBox(QStringLiteral("（詳細版）起動時に最小化で起動する"), this),
                                   "minimisedCheck", 1046)),
      m_settingsOnMainCheck(NameControl(
          new QCheckBox(QStringLiteral("（詳細版）トップ画面の諸設定をメイン画面に移動"), this), "settingsOnMainCheck", 1047))
{
    setWindowTitle(QStringLiteral("動作環境設定"));
    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(registButton, &QPushButton::clicked, this, &COptionDlg::OnRegist);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    layout->addWidget(m_minimisedCheck);
    layout->addWidget(m_settingsOnMainCheck);
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void COptionDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const FieldMap settings = ReadSettings();
    // The words here must match those OnRegist writes, spelling included: "minimam" is the stored
    // form. A missing or different value, such as "normal", leaves the box clear.
    m_minimisedCheck->setChecked(FieldValue(settings, "kido_type") == "minimam");
    m_settingsOnMainCheck->setChecked(FieldValue(settings, "setting_disp") == "main");
}

void COptionDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void COptionDlg::OnRegist()
{
    // Both settings go out on each press, so one that was missing becomes "normal" or "top" when
    // its box is clear.
    SaveSettings(this,
                 {{"kido_type", m_minimisedCheck->isChecked() ? "minimam" : "normal"},
                  {"setting_disp", m_settingsOnMainCheck->isChecked() ? "main" : "top"}},
                 QStringLiteral("諸設定"));
}
