/*
 * Measures text height by scanning screen rows downward to the first dark one, then counting the
 * unbroken run of dark rows.
 */
#include "x11_window_checks.h"

#include <cstdint>

namespace twk::x11 {

int product_name_height(Session& session, const WindowInfo& window) {
    auto dark_row = [&](int y) {
        for (int x = window.x + 14 + 25; x < window.x + 14 + 25 + 90; ++x) {
            const std::uint32_t p = session.pixel(x, y);
            if (((p >> 16) & 0xFFu) < 0x70 && ((p >> 8) & 0xFFu) < 0x70) {
                return true;
            }
        }
        return false;
    };
    int y = window.y + 14 + 1 + 18;
    // Both loops share this bound, so a region without dark text gives 0.
    const int limit = y + 120;
    while (y < limit && !dark_row(y)) {
        ++y;
    }
    const int top = y;
    while (y < limit && dark_row(y)) {
        ++y;
    }
    return y - top;
}

}  // namespace twk::x11
