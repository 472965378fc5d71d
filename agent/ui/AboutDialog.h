// Dialog 103, "About Vistrel": the program icon and the version.
#pragma once

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    // Runs the dialog modally, full screen; returns its result (1 when it was
    // ended with command 1).
    int Run();
};
