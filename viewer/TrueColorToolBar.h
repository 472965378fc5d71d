// The frame's toolbar with full-colour button images taken from three
// bitmap strips: normal, hot (pointed at) and disabled.
#pragma once

#include <vector>

#include <QToolBar>

class CTrueColorToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CTrueColorToolBar(QWidget* parent = nullptr);

    // For each of the bitmaps normal, hot and disabled (a 0 id skips hot or
    // disabled): cuts the strip into cells buttonWidth wide and as high as
    // the strip, and gives the buttons, in order (separators skipped), their
    // image in that state (QIcon Normal, Active, Disabled). The colour of the
    // strip's bottom-left pixel is transparent. Stops with false at the first
    // bitmap that cannot be loaded; the states set before it stay.
    bool SetTrueColorImages(int buttonWidth, int normalId, int hotId, int disabledId);

    // Buttons that would carry a drop-down arrow (command ids); this program
    // has none.
    const std::vector<int>& DropDownButtons() const { return m_dropDownButtons; }

private:
    std::vector<int> m_dropDownButtons;
};
