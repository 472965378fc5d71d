// The preferences page that every view shows while it has no picture. For
// now it is an empty black area of the page's size; the page's controls
// (capture folder, format buttons, "&Format Detail") take its place later,
// behind the same constructor.
#pragma once

#include <QSize>
#include <QWidget>

class SettingsStore;

class CQuickCapturePage : public QWidget {
    Q_OBJECT
public:
    // The page's size with its background picture (bitmap 135).
    static constexpr QSize kPageSize{538, 322};

    // settings: the live settings the page edits (may be null in tests).
    CQuickCapturePage(SettingsStore* settings, QWidget* parent);

    SettingsStore* Settings() const { return m_pSettings; }

private:
    SettingsStore* m_pSettings;
};
