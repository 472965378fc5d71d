// The about box (dialog 100, 310 x 154 dialog units, "About Vistrel"): the
// product banner (bitmap 146) across the top, an etched line, a few lines
// about the program and an "OK" button that closes it.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
