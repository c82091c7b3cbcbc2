#pragma once
// CAboutDlg: the program's About box (the icon, name and version, an OK button).

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The text of the About entry in every screen's context menu.
QString AboutEntryText();
