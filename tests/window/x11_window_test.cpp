// The real executable under a real X server (Xvfb, started by the test
// command): the window it opens, and its exit code once the window is closed.
#include "test_support.h"
#include "x11_session.h"
#include "x11_window_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string title = "Vellorin v1.0";

std::string geometry_text(const x11::WindowInfo& w) {
    return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) +
           "+" + std::to_string(w.y);
}

TEST(InstallerUnderX, OpensTheWindowWhenNoActionIsNamedAndExitsZeroWhenClosed) {
    const char* expected_geometry = std::getenv("TWK_EXPECTED_GEOMETRY");
    ASSERT_NE(expected_geometry, nullptr) << "the test command sets TWK_EXPECTED_GEOMETRY";
    const char* dpi_text = std::getenv("TWK_EXPECTED_DPI");
    const double expected_dpi = dpi_text != nullptr ? std::atof(dpi_text) : 96.0;
    TempDir temp;
    fs::create_directories(temp / "home");
    fs::create_directories(temp / "cwd");
    const std::string elsewhere = (temp / "elsewhere").string();

    const std::vector<std::vector<std::string>> argument_lists = {
        {},
        {"--zip", "x.zip"},
        {"--target", elsewhere},
        {"/?", "--help", "--INSTALL"},
    };
    x11::Session session;
    // A desktop that sets its logical DPI (Xft.dpi) wins over the screen's own.
    if (const char* xft_dpi = std::getenv("TWK_XFT_DPI")) {
        session.set_resources(std::string("Xft.dpi:\t") + xft_dpi + "\n");
    }
    for (const auto& args : argument_lists) {
        std::string label = "arguments:";
        for (const std::string& arg : args) {
            label += " " + arg;
        }
        SCOPED_TRACE(label);
        ASSERT_FALSE(session.find_window(title)) << "a window of an earlier run is still open";

        const pid_t pid = x11::spawn(TWK_INSTALLER_EXECUTABLE, args,
                                     {"HOME=" + (temp / "home").string(),
                                      "TMPDIR=" + temp.path().string(), "QT_QPA_PLATFORM=xcb"},
                                     (temp / "cwd").string());
        // Generous limits: they only keep a broken build from hanging the suite.
        const auto window = session.wait_for_window(title, 60s);
        if (!window) {
            kill(pid, SIGKILL);
            FAIL() << "no window titled " << title;
        }
        EXPECT_EQ(geometry_text(*window), expected_geometry);
        EXPECT_EQ(session.minimum_size(window->id), (std::pair{1180, 760}));
        // The icon compiled into the executable: the 256-pixel PNG.
        const auto icons = session.icon_sizes(window->id);
        EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair{256, 256}), icons.end());

        // Painted: the window background, then white inside the header card.
        bool painted = false;
        for (int attempt = 0; attempt < 3000 && !painted; ++attempt) {
            painted = session.pixel(window->x + 5, window->y + 5) == 0xF3F6FB &&
                      session.pixel(window->x + 14 + 8, window->y + 14 + 8) == 0xFFFFFF;
            if (!painted) {
                std::this_thread::sleep_for(10ms);
            }
        }
        EXPECT_TRUE(painted);

        // Fonts follow the screen's DPI: Xvfb's -dpi sets the screen's size in
        // millimetres and no Xft.dpi, so the name is 24 points at that DPI.
        if (painted) {
            const double font_pixels = 24.0 * expected_dpi / 72.0;
            const int height = x11::product_name_height(session, *window);
            EXPECT_GE(height, static_cast<int>(font_pixels * 0.6)) << "text height " << height;
            EXPECT_LE(height, static_cast<int>(font_pixels * 0.85)) << "text height " << height;
        }

        session.request_close(window->id);
        EXPECT_EQ(x11::wait_for_exit(pid, 60s), 0);
        EXPECT_FALSE(session.find_window(title));
    }
    // The window starts with its own defaults; option values are dropped.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_empty(temp / "cwd"));
}

}  // namespace
}  // namespace twk::test
