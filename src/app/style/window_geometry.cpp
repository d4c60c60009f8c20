#include "app/style/window_geometry.h"

#include <algorithm>

namespace twk::app {

namespace {

int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

WindowGeometry initial_window_geometry(int screen_width, int screen_height) {
    const int sw = std::max(1024, screen_width);
    const int sh = std::max(768, screen_height);
    int width = std::min(sw - 40, std::max(1400, static_cast<int>(sw * 0.92)));
    int height = std::min(sh - 60, std::max(820, static_cast<int>(sh * 0.84)));
    // The floors come last: on small screens the window may reach past the edge
    // rather than squeeze its cards.
    width = std::max(1240, width);
    height = std::max(780, height);
    const int x = std::max(20, floor_half(sw - width));
    const int y = std::max(20, floor_half(sh - height));
    return {width, height, x, y};
}

std::string geometry_text(const WindowGeometry& geometry) {
    return std::to_string(geometry.width) + "x" + std::to_string(geometry.height) + "+" +
           std::to_string(geometry.x) + "+" + std::to_string(geometry.y);
}

}  // namespace twk::app
