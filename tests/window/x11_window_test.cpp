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

// The whole road by keyboard alone, in the real program: Tab to the install
// button, Space; in the box "安装成功" Tab to the undo button, Space; Enter to
// the question and to the last box.
TEST(InstallerUnderX, KeyboardInstallsThenUndoesFromTheDoneBox) {
    TempDir temp;
    const fs::path app = temp / "app";
    const fs::path home = temp / "home";
    fs::create_directories(app);
    fs::create_directories(home);
    fs::copy_file(TWK_INSTALLER_EXECUTABLE, app / "twk_installer");
#if defined(TWK_WINDOW_MODULE_FILE)
    // The window the executable loads from beside itself.
    fs::copy_file(TWK_WINDOW_MODULE_FILE, app / fs::path(TWK_WINDOW_MODULE_FILE).filename());
#endif
    fs::permissions(app / "twk_installer", fs::perms::owner_all, fs::perm_options::add);
    // Found beside the program and chosen at start-up.
    fs::copy_file(TWK_SAMPLE_ARCHIVE, app / "Tarnwick-sample.zip");
    const fs::path target = home / ".nuke";

    x11::Session session;
    const pid_t pid = x11::spawn(
        (app / "twk_installer").string(), {},
        {"HOME=" + home.string(), "TMPDIR=" + temp.path().string(), "QT_QPA_PLATFORM=xcb"},
        temp.path().string());
    const auto window = session.wait_for_window(title, 60s);
    if (!window) {
        kill(pid, SIGKILL);
        FAIL() << "no window titled " << title;
    }
    const std::uint32_t tab = 0xFF09;
    const std::uint32_t space = 0x20;
    const std::uint32_t enter = 0xFF0D;
    // A box, once it shows, with the keyboard's focus.
    const auto box = [&](const std::string& box_title) {
        auto found = session.wait_for_window(box_title, 60s);
        if (found) {
            session.focus(found->id);
            std::this_thread::sleep_for(300ms);
        }
        return found;
    };

    session.focus(window->id);
    std::this_thread::sleep_for(300ms);
    // Archive entry, its 浏览, target entry, its 浏览, 一键安装.
    for (int press = 0; press < 5; ++press) {
        session.press_key(window->id, tab);
    }
    session.press_key(window->id, space);
    const auto done = box("安装成功");
    ASSERT_TRUE(done) << "no box 安装成功";
    EXPECT_TRUE(fs::exists(target / "Tarnwick" / "menu.py"));
    EXPECT_TRUE(fs::exists(target / "init.py"));
    // The undo makes its own backup, named by the second: not in the install's.
    std::this_thread::sleep_for(1100ms);
    // 确定 has the focus; Tab goes on to 撤销本次操作.
    session.press_key(done->id, tab);
    session.press_key(done->id, space);
    const auto question = box("确认撤销");
    ASSERT_TRUE(question) << "no question 确认撤销";
    session.press_key(question->id, enter);
    const auto undone = box("撤销完成");
    ASSERT_TRUE(undone) << "no box 撤销完成";
    session.press_key(undone->id, enter);

    // As before the install: no plug-in, no init.py; only the backups stay.
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_FALSE(fs::exists(target / "init.py"));
    EXPECT_TRUE(fs::exists(target / ".twk_installer_backups"));

    for (int attempt = 0; attempt < 500 && session.find_window("撤销完成"); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    session.request_close(window->id);
    EXPECT_EQ(x11::wait_for_exit(pid, 60s), 0);
}

}  // namespace
}  // namespace twk::test
