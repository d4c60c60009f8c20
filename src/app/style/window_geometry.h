#pragma once

#include <string>

namespace twk::app {

// Inside size of the window and the position of its frame's top-left corner,
// all in device pixels.
struct WindowGeometry {
    int width;
    int height;
    int x;
    int y;

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

inline constexpr int MIN_WINDOW_WIDTH = 1180;
inline constexpr int MIN_WINDOW_HEIGHT = 760;

// The window's first size and place for a screen of the given size.
WindowGeometry initial_window_geometry(int screen_width, int screen_height);

// "WIDTHxHEIGHT+X+Y", as window systems write a geometry.
std::string geometry_text(const WindowGeometry& geometry);

}  // namespace twk::app
