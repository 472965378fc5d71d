/*
 * Builds a fixed layout in the constructor: places are given in dialog units and turned into
 * pixels by a CDialogUnits made from the dialog's own font, so the font is set before anything is
 * measured. Run fits the finished dialog to the screen and blocks in exec.
 */
#include "agent/ui/AboutDialog.h"

#include <QLabel>

#include "agent/ui/AgentArt.h"
#include "agent/ui/AgentStrings.h"
#include "agent/ui/DialogUnits.h"
#include "agent/ui/ScreenFit.h"

CAboutDialog::CAboutDialog(QWidget* parent, const QString& deviceLine) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog103"));
    setWindowTitle(AgentText(agent_texts::kAboutTitle));
    setFont(DialogFont("System", 8, QSize(150, 105), AvailableScreenSize()));
    setWindowIcon(ProgramIcon());
    const CDialogUnits units(font());
    resize(units.Size(150, 105));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon101"));
    const QRect iconRect = units.Rect(11, 17, 21, 20);
    // Only the corner follows the dialog units; the label stays 32 x 32 pixels to match its
    // pixmap.
    icon->setGeometry(iconRect.topLeft().x(), iconRect.topLeft().y(), 32, 32);
    icon->setPixmap(ArtPixmap(IDI_PROGRAM, QSize(32, 32)));

    auto* version = new QLabel(QStringLiteral("Vistrel 2.5"), this);
    version->setObjectName(QStringLiteral("versionText"));
    const QRect textRect = units.Rect(41, 25, 100, 8);
    // The 8 units are a minimum: the size hint takes over when the text needs more height.
    version->setGeometry(textRect.x(), textRect.y(), textRect.width(),
                         qMax(textRect.height(), version->sizeHint().height()));

    if (!deviceLine.isEmpty()) {
        auto* device = new QLabel(deviceLine, this);
        device->setObjectName(QStringLiteral("deviceText"));
        device->setWordWrap(true);
        const QRect deviceRect = units.Rect(11, 45, 130, 20);
        device->setGeometry(deviceRect);
    }
}

int CAboutDialog::Run() {
    FitToScreen(this);
    return exec();
}
