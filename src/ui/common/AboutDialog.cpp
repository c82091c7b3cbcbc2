/*
 * Builds the About box from the application's window icon, a fixed version text and a standard OK
 * button, and supplies the menu text that leads to it.
 */
#include "ui/common/AboutDialog.h"

#include "ui/common/Controls.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QRVミルファのﾊﾞｰｼﾞｮﾝ情報"));
    auto* icon = NameControl(new QLabel(this), "iconLabel", 128);
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    auto* version = NameControl(new QLabel(QStringLiteral("QRVミルファ Version 1.0"), this), "versionLabel", 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    NameControl(buttons->button(QDialogButtonBox::Ok), "okButton", 1);
    // This box derives from QDialog directly, so accept closes it; in a CBaseDialog screen accept
    // does nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(version, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

// The &A makes A the entry's mnemonic key.
QString AboutEntryText() { return QStringLiteral("QRVミルファ のﾊﾞｰｼﾞｮﾝ情報(&A)..."); }
