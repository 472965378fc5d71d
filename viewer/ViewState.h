// Zoom factor and rotations kept by the main frame.
#pragma once

inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 3;

class ViewState {
public:
    int Zoom() const { return m_nZoom; }
    int UserRotation() const { return m_nUserRotation; }
    int DisplayRotation() const { return m_nDisplayRotation; }

    // Zoom in by one up to 3 / out by one down to 1; false (nothing changed)
    // at the limit.
    bool ZoomIn();
    bool ZoomOut();
    // Zoom 1, also when it is 1 already.
    void OriginalSize();

    // User and display rotation += 90 / -= 90, each kept in 0..359.
    void RotateCW();
    void RotateCCW();
    // The display rotation the frame last built its display image with.
    void SetDisplayRotation(int degrees) { m_nDisplayRotation = degrees; }

    // degrees brought into 0..359: 360 added while negative, then mod 360.
    static int Normalise(int degrees);

private:
    int m_nZoom = 1;
    int m_nUserRotation = 0;
    int m_nDisplayRotation = 0;
};
