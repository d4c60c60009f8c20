#include "app/style/window_geometry.h"

#include <gtest/gtest.h>

namespace twk::app {
namespace {

struct GeometryCase {
    int screen_width;
    int screen_height;
    const char* geometry;
};

TEST(InitialWindowGeometry, FollowsTheScreenWithFloorsAndMargins) {
    const GeometryCase cases[] = {
        {1920, 1080, "1766x907+77+86"},
        // The height floor wins over the screen limit; the window reaches past it.
        {1366, 768, "1326x780+20+20"},
        // Screens are first raised to 1024 x 768.
        {1280, 720, "1240x780+20+20"},
        {1024, 768, "1240x780+20+20"},
        {800, 600, "1240x780+20+20"},
        {0, 0, "1240x780+20+20"},
        {1280, 1024, "1240x860+20+82"},
        {1440, 900, "1400x820+20+40"},
        {1600, 900, "1472x820+64+40"},
        {2560, 1440, "2355x1209+102+115"},
        {3840, 2160, "3532x1814+154+173"},
        // Only one direction small: each side follows its own rule.
        {3840, 600, "3532x780+154+20"},
        {800, 2160, "1240x1814+20+173"},
    };
    for (const GeometryCase& c : cases) {
        EXPECT_EQ(geometry_text(initial_window_geometry(c.screen_width, c.screen_height)),
                  c.geometry)
            << c.screen_width << " x " << c.screen_height;
    }
}

TEST(InitialWindowGeometry, NeverBelowTheMinimumSize) {
    for (int width = 0; width <= 4000; width += 37) {
        for (int height = 0; height <= 2400; height += 41) {
            const WindowGeometry g = initial_window_geometry(width, height);
            ASSERT_GE(g.width, MIN_WINDOW_WIDTH);
            ASSERT_GE(g.height, MIN_WINDOW_HEIGHT);
            ASSERT_GE(g.x, 20);
            ASSERT_GE(g.y, 20);
        }
    }
}

}  // namespace
}  // namespace twk::app
