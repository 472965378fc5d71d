// Zoom factor and the "Fit to Window" mode kept by the main frame. In Fit to
// Window the picture is scaled to the view (aspect ratio kept) and the
// factor waits; a zoom command leaves the mode and gives its exact step.
// (The rotations belong to the frame intake, stream/intake/FrameIntake.h.)
#pragma once

inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 3;

class ViewState {
public:
    int Zoom() const { return m_nZoom; }

    bool FitToWindow() const { return m_bFitToWindow; }

    // Zoom in by one up to 3 / out by one down to 1; false (nothing changed)
    // at the limit. In Fit to Window they leave it (true), the factor
    // changed by one within 1..3.
    bool ZoomIn();
    bool ZoomOut();
    // Zoom 1, also when it is 1 already; leaves Fit to Window.
    void OriginalSize();
    // Fit to Window on or off; false when it was so already.
    bool SetFitToWindow(bool fit);

private:
    int m_nZoom = 1;
    bool m_bFitToWindow = false;
};
