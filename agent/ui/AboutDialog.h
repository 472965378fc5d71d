// Dialog 103, "About Vistrel": the program icon, the version and a line
// saying how the device screen is read (back end and pacing).
#pragma once

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr, const QString& deviceLine = {});

    // Runs the dialog modally, full screen; returns its result (1 when it was
    // ended with command 1).
    int Run();
};
