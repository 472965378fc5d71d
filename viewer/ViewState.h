// Zoom factor kept by the main frame. (The rotations belong to the frame
// intake, stream/intake/FrameIntake.h.)
#pragma once

inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 3;

class ViewState {
public:
    int Zoom() const { return m_nZoom; }

    // Zoom in by one up to 3 / out by one down to 1; false (nothing changed)
    // at the limit.
    bool ZoomIn();
    bool ZoomOut();
    // Zoom 1, also when it is 1 already.
    void OriginalSize();

private:
    int m_nZoom = 1;
};
