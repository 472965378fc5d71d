/*
 * Builds the dialog completely in its constructor as one vertical stack; afterwards only the
 * button box's accepted signal acts, ending the dialog. The widgets are children of the dialog,
 * which deletes them.
 */
#include "viewer/AboutDlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/Artwork.h"
#include "viewer/DialogUnits.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

#ifndef VISTREL_VERSION
#define VISTREL_VERSION ""
#endif

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_ABOUTBOX));
    setWindowTitle(Translated(texts::kAboutTitle));
    // The size follows the dialog's font, and the banner is scaled to this same width, so the two
    // stay matched when the font differs.
    const QSize size = DialogUnitsToPixels(font(), QSize(310, 154));
    setFixedSize(size);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    auto* banner = new QLabel(this);
    const QImage picture = LoadBitmapResource(IDB_ABOUT_BANNER);
    // Without a picture the label stays empty and the rest of the box still appears.
    if (!picture.isNull()) {
        banner->setPixmap(
            QPixmap::fromImage(picture.scaledToWidth(size.width(), Qt::SmoothTransformation)));
    }
    layout->addWidget(banner);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* about = new QLabel(this);
    about->setAlignment(Qt::AlignCenter);
    about->setText(tr("%1 %2\nSee and work your handheld's screen from the desktop.\n"
                      "© Norvale")
                       .arg(LoadString(AFX_IDS_APP_TITLE), QStringLiteral(VISTREL_VERSION)));
    // Stretch 1 gives the text the spare height, which keeps the button at the bottom.
    layout->addWidget(about, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Translated(texts::kOk), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    buttons->setCenterButtons(true);
    layout->addWidget(buttons);
}
