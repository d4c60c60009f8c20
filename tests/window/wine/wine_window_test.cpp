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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// Writes a plug-in archive of `megabytes` in files of incompressible bytes,
// stored: the install has that much to write, as from a slow share.
void write_large_plugin(const fs::path& zip, int megabytes) {
    const std::string script =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "    for name in ('__init__.py', 'init.py', 'menu.py'):\n"
        "        z.writestr('Tarnwick/' + name, '# ' + name + '\\n')\n"
        "    for i in range(int(sys.argv[2]) // 4):\n"
        "        z.writestr('Tarnwick/data/%03d.bin' % i, os.urandom(4 << 20))\n";
    const fs::path script_file = zip.parent_path() / "make_zip.py";
    FILE* out = std::fopen(script_file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(script.c_str(), out);
    std::fclose(out);
    const std::string command = "python3 '" + script_file.string() + "' '" + zip.string() + "' " +
                                std::to_string(megabytes);
    ASSERT_EQ(std::system(command.c_str()), 0);
}

bool file_contains(const fs::path& path, const std::string& text) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::string bytes;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        bytes.append(buffer, got);
    }
    std::fclose(in);
    return bytes.find(text) != std::string::npos;
}

// A long install started from the keyboard: while the engine works (its
// backup made, init.py not yet written) the window goes on drawing its
// progress and, where Wine takes part in the window manager's ping, answers
// it; Windows would otherwise call it "未响应".
TEST(InstallerUnderWine, StaysResponsiveWhileTheEngineWorks) {
    const std::string wine_run = required_variable("TWK_WINE_RUN");
    const std::string installer = required_variable("TWK_INSTALLER_EXE");
    ASSERT_FALSE(wine_run.empty() || installer.empty());
    const fs::path folder =
        fs::temp_directory_path() / ("twk_wine_responsive_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "app");
    fs::create_directories(folder / "home");
    fs::copy_file(installer, folder / "app" / "twk_installer.exe");
    // Found beside the program and chosen at start-up.
    write_large_plugin(folder / "app" / "Tarnwick-large.zip", 400);
    const fs::path target = folder / "home" / ".nuke";
    // The window's default target: HOME as Windows sees it (Z: is the root).
    std::string home = "Z:" + (folder / "home").string();
    std::replace(home.begin(), home.end(), '/', '\\');

    x11::Session session;
    const pid_t pid = x11::spawn(wine_run, {(folder / "app" / "twk_installer.exe").string()},
                                 {"WINEHOME=" + home}, folder.string());
    const auto window = session.wait_for_window(title, 120s);
    if (!window) {
        kill(pid, SIGKILL);
        FAIL() << "no window titled " << title;
    }
    for (int attempt = 0; attempt < 3000 && !painted(session, *window); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    const bool pings = session.answers_pings(window->id);
    session.focus(window->id);
    std::this_thread::sleep_for(500ms);
    // Archive entry, its 浏览, target entry, its 浏览, 一键安装; Space presses it.
    for (int press = 0; press < 5; ++press) {
        session.press_key(window->id, 0xFF09);
    }
    session.press_key(window->id, 0x20);

    int samples_while_working = 0;
    int repaints_while_working = 0;
    int pings_answered_while_working = 0;
    std::uint64_t last = 0;
    std::optional<x11::WindowInfo> done;
    const auto end = std::chrono::steady_clock::now() + 240s;
    while (!done && std::chrono::steady_clock::now() < end) {
        const bool working = fs::exists(target / ".twk_installer_backups") &&
                             !file_contains(target / "init.py", "Tarnwick");
        const std::uint64_t now = session.fingerprint(window->x, window->y + window->height / 3,
                                                      window->width, window->height / 3);
        // A ping sent while the engine works must be answered while it works.
        const bool answered = working && pings && session.ping(window->id, 2s);
        if (working) {
            ++samples_while_working;
            repaints_while_working += last != 0 && now != last ? 1 : 0;
            pings_answered_while_working += answered ? 1 : 0;
        }
        last = now;
        done = session.find_window("安装成功");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(done) << "no box 安装成功";
    EXPECT_GE(samples_while_working, 3) << "the install was too quick to watch";
    EXPECT_GE(repaints_while_working, 2) << "the window did not redraw while the engine worked";
    if (pings) {
        EXPECT_GE(pings_answered_while_working, 2)
            << "pings went unanswered while the engine worked";
    }
    std::printf("watched %d times while the engine worked: %d redraws, %d pings answered%s\n",
                samples_while_working, repaints_while_working, pings_answered_while_working,
                pings ? "" : " (Wine takes no part in pings here)");
    EXPECT_TRUE(fs::exists(target / "Tarnwick" / "data" / "099.bin"));

    session.focus(done->id);
    session.press_key(done->id, 0xFF0D);
    for (int attempt = 0; attempt < 1000 && session.find_window("安装成功"); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    session.request_close(window->id);
    EXPECT_EQ(x11::wait_for_exit(pid, 60s), 0);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace twk::test
