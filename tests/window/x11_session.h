#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace twk::x11 {

// A top-level window as the X server sees it: no window manager runs, so the
// position is the one the program asked for.
struct WindowInfo {
    std::uint32_t id;
    int x;
    int y;
    int width;
    int height;
};

// A client of the X server named by DISPLAY, for looking at another
// program's windows the way a desktop would.
class Session {
  public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // A mapped top-level window with this title, if there is one now.
    std::optional<WindowInfo> find_window(const std::string& title);
    // Waits up to `limit` for such a window; a guard against hanging only.
    std::optional<WindowInfo> wait_for_window(const std::string& title,
                                              std::chrono::milliseconds limit);

    // The colour of one pixel of the screen, as 0xRRGGBB.
    std::uint32_t pixel(int x, int y);
    // A fingerprint of what the screen shows in a rectangle: it changes when
    // anything drawn there changes.
    std::uint64_t fingerprint(int x, int y, int width, int height);
    // The WM_NORMAL_HINTS minimum size, when the window sets one.
    std::optional<std::pair<int, int>> minimum_size(std::uint32_t window);
    // The sizes of the images in _NET_WM_ICON.
    std::vector<std::pair<int, int>> icon_sizes(std::uint32_t window);

    // Asks the window to close, as a window manager's close button does.
    void request_close(std::uint32_t window);

    // Gives the window the keyboard focus, as a click on it would.
    void focus(std::uint32_t window);
    // Presses and releases the key of `keysym` (X11's names: 0xFF09 Tab,
    // 0x20 space, 0xFF0D Return) in the window, as the keyboard would; no
    // modifier is held.
    void press_key(std::uint32_t window, std::uint32_t keysym);

    // Whether the window takes part in the window manager's ping
    // (_NET_WM_PING in its WM_PROTOCOLS).
    bool answers_pings(std::uint32_t window);
    // Pings the window as a window manager does to find a hung program: true
    // when its answer comes within `limit`. A program answers only while its
    // event loop turns.
    bool ping(std::uint32_t window, std::chrono::milliseconds limit);
    // Replaces the X resource database on the root window, as xrdb does.
    void set_resources(const std::string& text);

  private:
    std::uint32_t atom(const char* name);
    std::vector<std::uint32_t> property(std::uint32_t window, std::uint32_t name,
                                        std::uint32_t type);
    std::string text_property(std::uint32_t window, std::uint32_t name);

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint32_t pings_ = 0;
};

// A child process with the given arguments and extra environment entries.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::string& directory);

// The exit status once the process has ended, or nothing after `limit`.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace twk::x11
