/*
 * Wraps the preferences page in a dialog with one button. The page writes its changes to the
 * settings itself, so accept and reject differ only in the dialog's result: neither saves or
 * undoes anything.
 */
#include "viewer/PreferencesDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

CPreferencesDlg::CPreferencesDlg(SettingsStore* settings, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_PREFERENCES));
    setWindowTitle(Translated(texts::kPreferencesTitle));
    m_pPage = new CQuickCapturePage(settings, this);
    m_pClose = new QPushButton(Translated(texts::kClose), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
    // press Close.
    m_pClose->setAutoDefault(false);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);
    // The page takes Esc so that it never closes itself; the dialog, as
    // every dialog, closes on it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pPage);
    layout->addLayout(buttons);
    // Holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
