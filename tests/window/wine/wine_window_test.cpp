// twk_installer.exe under Wine on a real X server (Xvfb, started by the test
// command): the window it opens, and its exit code once the window is closed
// the way a window manager's close button does.
#include "x11_session.h"
#include "x11_window_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string title = "Vellorin v1.0";
constexpr std::uint32_t window_background = 0xF3F6FB;

std::string geometry_text(const x11::WindowInfo& w) {
    return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) +
           "+" + std::to_string(w.y);
}

std::string required_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool painted(x11::Session& session, const x11::WindowInfo& window) {
    return session.pixel(window.x + 5, window.y + 5) == window_background &&
           session.pixel(window.x + 14 + 8, window.y + 14 + 8) == 0xFFFFFF;
}

// Pixels 5 pixels inside the window's left, top and right edges that are not
// the window's background; all of them are, unless part of the window is not
// drawn. (Along the bottom the area may scroll, and cards show there.)
std::vector<std::pair<int, int>> unpainted_edge_pixels(x11::Session& session,
                                                       const x11::WindowInfo& window) {
    std::vector<std::pair<int, int>> wrong;
    auto check = [&](int x, int y) {
        if (session.pixel(x, y) != window_background) {
            wrong.emplace_back(x - window.x, y - window.y);
        }
    };
    const int left = window.x + 5;
    const int right = window.x + window.width - 6;
    const int top = window.y + 5;
    const int bottom = window.y + window.height - 6;
    for (int x = left; x <= right; x += 4) {
        check(x, top);
    }
    for (int y = top; y <= bottom; y += 4) {
        check(left, y);
        check(right, y);
    }
    return wrong;
}

TEST(InstallerUnderWine, OpensTheWindowAndExitsZeroWhenClosed) {
    const std::string wine_run = required_variable("TWK_WINE_RUN");
    const std::string installer = required_variable("TWK_INSTALLER_EXE");
    const std::string expected_geometry = required_variable("TWK_EXPECTED_GEOMETRY");
    const double expected_dpi = std::atof(required_variable("TWK_EXPECTED_DPI").c_str());
    ASSERT_FALSE(wine_run.empty() || installer.empty() || expected_geometry.empty() ||
                 expected_dpi <= 0.0)
        << "the test command sets TWK_WINE_RUN, TWK_INSTALLER_EXE, TWK_EXPECTED_GEOMETRY and "
           "TWK_EXPECTED_DPI";
    const fs::path cwd =
        fs::temp_directory_path() / ("twk_wine_window_" + std::to_string(getpid()));
    fs::create_directories(cwd);

    // Arguments that name no action open the window too; "/?" is Windows' own spelling.
    const std::vector<std::vector<std::string>> argument_lists = {{}, {"/?"}};
    x11::Session session;
    for (const auto& args : argument_lists) {
        SCOPED_TRACE(args.empty() ? "no arguments" : "arguments: " + args.front());
        ASSERT_FALSE(session.find_window(title)) << "a window of an earlier run is still open";
        std::vector<std::string> command = {installer};
        command.insert(command.end(), args.begin(), args.end());
        const pid_t pid = x11::spawn(wine_run, command, {}, cwd.string());

        // Generous limits: they only keep a broken build from hanging the suite.
        const auto window = session.wait_for_window(title, 120s);
        if (!window) {
            kill(pid, SIGKILL);
            FAIL() << "no window titled " << title;
        }
        EXPECT_EQ(geometry_text(*window), expected_geometry);
        // Wine hands the window manager the big icon Qt made from the packaged
        // one, at Windows' icon size for the DPI (32 pixels at 96).
        const int icon_size = static_cast<int>(32 * expected_dpi / 96.0);
        const auto icons = session.icon_sizes(window->id);
        EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair{icon_size, icon_size}),
                  icons.end())
            << icons.size() << " icons, the first " << (icons.empty() ? 0 : icons.front().first)
            << " pixels wide";

        bool drawn = false;
        for (int attempt = 0; attempt < 3000 && !drawn; ++attempt) {
            drawn = painted(session, *window);
            if (!drawn) {
                std::this_thread::sleep_for(10ms);
            }
        }
        EXPECT_TRUE(drawn);
        if (drawn) {
            const auto wrong = unpainted_edge_pixels(session, *window);
            if (!wrong.empty()) {
                ADD_FAILURE() << wrong.size()
                              << " pixels along the edges are not drawn, the first at "
                              << wrong.front().first << "," << wrong.front().second;
            }
            // Fonts follow Windows' system DPI: the name is 24 points at that DPI.
            const double font_pixels = 24.0 * expected_dpi / 72.0;
            const int height = x11::product_name_height(session, *window);
            EXPECT_GE(height, static_cast<int>(font_pixels * 0.6)) << "text height " << height;
            EXPECT_LE(height, static_cast<int>(font_pixels * 0.85)) << "text height " << height;
        }

        session.request_close(window->id);
        EXPECT_EQ(x11::wait_for_exit(pid, 60s), 0);
        EXPECT_FALSE(session.find_window(title));
    }
    EXPECT_TRUE(fs::is_empty(cwd));
    fs::remove_all(cwd);
}

}  // namespace
}  // namespace twk::test
