// A plain XCB client that tests use to draw on a display and to look at what
// happened there (pointer state, key events of a focused window).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// The 5-5-5 pixel that a capture of colour c gives: each channel's top 5 bits.
constexpr std::uint16_t Expected555(Rgb c) {
    return static_cast<std::uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

struct FilledRect {
    int x, y, width, height;
    Rgb colour;
};

// The whole screen, row by row from the top, as a list of fills paints it.
class SceneModel {
public:
    SceneModel(int width, int height)
        : m_width(width), m_height(height), m_pixels(width * height) {}
    void Fill(const FilledRect& r);
    // The expected capture: 5-5-5 pixels, bottom row first.
    std::vector<std::uint16_t> Expected555BottomUp() const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

struct KeyEventSeen {
    bool press = false;
    std::uint32_t keysym = 0;  // column 0 of the event's keycode
    xcb_keycode_t keycode = 0;
};

class TestDisplay {
public:
    explicit TestDisplay(const std::string& display);
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool IsOpen() const;
    xcb_connection_t* Get() const { return m_pConnection; }
    xcb_window_t Root() const { return m_pScreen->root; }
    int Depth() const { return m_pScreen->root_depth; }

    // The screen's pixel value for an 8-bit-per-channel colour.
    std::uint32_t PixelOf(Rgb c) const;

    // Fills a rectangle of the root window, then waits until it is drawn.
    void Fill(const FilledRect& r);
    // Fills every rectangle in order and the model with them.
    void Paint(const std::vector<FilledRect>& rects, SceneModel* model);

    // Round trip: every request (and every event it caused) has been handled.
    bool Sync();

    bool QueryPointer(int* x, int* y, std::uint16_t* mask);

    // Creates a window over the whole screen, maps it, gives it the input focus
    // and selects its key events.
    bool CreateFocusedWindow();
    // Key events that reached the window, after a round trip.
    std::vector<KeyEventSeen> TakeKeyEvents();

private:
    xcb_connection_t* m_pConnection = nullptr;
    const xcb_screen_t* m_pScreen = nullptr;
    xcb_gcontext_t m_gc = 0;
    xcb_window_t m_window = 0;
    xcb_key_symbols_t* m_pKeySymbols = nullptr;
    std::uint32_t m_redMask = 0, m_greenMask = 0, m_blueMask = 0;
};
