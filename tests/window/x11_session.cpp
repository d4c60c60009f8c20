/*
 * Looks at and drives another program's windows over one xcb connection, and starts and reaps the
 * process behind them. Queries send a request, block for its reply, copy out what they need and
 * free it; a missing reply turns into an empty or zero result, except for the keyboard mapping,
 * where it throws. Window lookup comes first: the id and position it returns are what the
 * property, input and pixel calls take. Requests without a reply end in a flush, because xcb would
 * otherwise hold them in its output buffer.
 */
#include "x11_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <stdexcept>
#include <thread>
#include <xcb/xcb.h>

namespace twk::x11 {

Session::Session() {
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    // The destructor does not run when the constructor throws, so it is done here.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to the X server");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // DISPLAY may name a screen: ":0.1" gives screen_number 1, so the iterator moves one step
    // before its root is taken.
    for (int i = 0; i < screen_number; ++i) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
}

Session::~Session() {
    xcb_disconnect(connection_);
}

std::uint32_t Session::atom(const char* name) {
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails.
    const auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const std::uint32_t result = reply != nullptr ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

std::vector<std::uint32_t> Session::property(std::uint32_t window, std::uint32_t name,
                                             std::uint32_t type) {
    // The length counts 4-byte units, so up to 16 MiB is read, enough for large icons. A property
    // that is absent or of another type yields no values.
    const auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, 1u << 22);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    std::vector<std::uint32_t> values;
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The reply's length is in bytes: 12 bytes make 3 values.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::string Session::text_property(std::uint32_t window, std::uint32_t name) {
    // Any type is accepted because titles may be stored as STRING or UTF8_STRING. 1024 units limit
    // the text to 4096 bytes.
    const auto cookie =
        xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    std::string text;
    if (reply != nullptr && reply->format == 8) {
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return text;
}

std::optional<WindowInfo> Session::find_window(const std::string& title) {
    const std::uint32_t net_wm_name = atom("_NET_WM_NAME");
    // Only direct children of the root are searched; with no window manager to put frames around
    // them, top-level windows are found there.
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) {
        return std::nullopt;
    }
    std::optional<WindowInfo> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t window = children[i];
        if (text_property(window, net_wm_name) != title &&
            text_property(window, XCB_ATOM_WM_NAME) != title) {
            continue;
        }
        // The window can vanish between these requests, which shows as a null reply. Such a
        // window, or one not viewable, is passed over and the search goes on to the next with the
        // same title.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool mapped =
            attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (mapped && geometry != nullptr) {
            // Geometry is relative to the parent, here the root, so x and y can be used directly
            // as screen coordinates in pixel().
            found = WindowInfo{window, geometry->x, geometry->y, geometry->width, geometry->height};
        }
        std::free(geometry);
    }
    std::free(tree);
    return found;
}

std::optional<WindowInfo> Session::wait_for_window(const std::string& title,
                                                   std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto window = find_window(title)) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

std::uint32_t Session::pixel(int x, int y) {
    // Reading from the root gives what is visible at that point, whichever window drew it.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    std::uint32_t value = 0;
    if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
        std::memcpy(&value, xcb_get_image_data(image), 4);
    }
    std::free(image);
    // The top byte is padding and may hold anything: 0xFFF3F6FB becomes 0xF3F6FB. A failed read
    // gives 0, the same as black.
    return value & 0xFFFFFFu;
}

std::uint64_t Session::fingerprint(int x, int y, int width, int height) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    // FNV-1a over the bytes.
    std::uint64_t hash = 1469598103934665603ull;
    // A failed read leaves the starting value, so two failed reads compare equal.
    if (image != nullptr) {
        const std::uint8_t* data = xcb_get_image_data(image);
        for (int i = 0; i < xcb_get_image_data_length(image); ++i) {
            hash = (hash ^ data[i]) * 1099511628211ull;
        }
    }
    std::free(image);
    return hash;
}

void Session::set_resources(const std::string& text) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()), text.data());
    // The flush sends the change but does not wait for it; a later query answered on this
    // connection shows that the server has handled it.
    xcb_flush(connection_);
}

std::optional<std::pair<int, int>> Session::minimum_size(std::uint32_t window) {
    const std::vector<std::uint32_t> hints =
        property(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    constexpr std::uint32_t program_min_size = 1u << 4;
    // Word 0 holds the flags, words 1 to 4 are old position and size fields, and 5 and 6 are the
    // minimum. With flags 0x10 and 1180, 760 in those words the result is {1180, 760}; without the
    // bit they mean nothing.
    if (hints.size() < 7 || (hints[0] & program_min_size) == 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(hints[5]), static_cast<int>(hints[6])};
}

std::vector<std::pair<int, int>> Session::icon_sizes(std::uint32_t window) {
    const std::vector<std::uint32_t> data =
        property(window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL);
    std::vector<std::pair<int, int>> sizes;
    for (std::size_t i = 0; i + 2 <= data.size();) {
        const std::size_t width = data[i];
        const std::size_t height = data[i + 1];
        sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
        // Each image is its width, its height and then one word per pixel, so a 16 by 16 image
        // moves i by 258. The 2 keeps the loop advancing even for an image of no pixels.
        i += 2 + width * height;
    }
    return sizes;
}

void Session::request_close(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask delivers the message to the client that created the window. That client
    // decides whether to close, so the caller has to wait for the outcome.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

void Session::focus(std::uint32_t window) {
    // Should the window later stop being viewable, focus reverts to whichever window is under the
    // pointer. The call returns before the program has seen the change.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void Session::press_key(std::uint32_t window, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
    if (mapping == nullptr) {
        throw std::runtime_error("cannot read the keyboard mapping");
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per_code = mapping->keysyms_per_keycode;
    std::uint8_t keycode = 0;
    for (int code = 0; code < count && keycode == 0; ++code) {
        // The table holds per_code keysyms for each key, and only the first, the unshifted one, is
        // compared. With first 8 and per_code 7, a match at index 105 is code 15, keycode 23.
        // Keycodes start at 8, so 0 can mean "not found".
        if (per_code > 0 && keysyms[code * per_code] == keysym) {
            keycode = static_cast<std::uint8_t>(first + code);
        }
    }
    std::free(mapping);
    if (keycode == 0) {
        throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    }
    for (const std::uint8_t type : {std::uint8_t{XCB_KEY_PRESS}, std::uint8_t{XCB_KEY_RELEASE}}) {
        // Press and release events share one layout, so this struct serves both. The zeroed state
        // field means no modifier is held.
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        xcb_send_event(
            connection_, 0, window,
            type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
            reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_);
}

bool Session::answers_pings(std::uint32_t window) {
    const std::uint32_t ping_atom = atom("_NET_WM_PING");
    for (const std::uint32_t protocol : property(window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM)) {
        if (protocol == ping_atom) {
            return true;
        }
    }
    return false;
}

bool Session::ping(std::uint32_t window, std::chrono::milliseconds limit) {
    const std::uint32_t ping_atom = atom("_NET_WM_PING");
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    // The answer is sent to the root window, to whoever listens there.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Listening must begin before the ping goes out, or a quick answer would be missed.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // A new number for each ping keeps a late answer apart: if ping 1 timed out and its answer
    // arrives during ping 2, 1 does not equal 2 and it is dropped.
    const std::uint32_t stamp = ++pings_;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping_atom;
    event.data.data32[1] = stamp;
    event.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < end) {
        xcb_generic_event_t* received = xcb_poll_for_event(connection_);
        if (received == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The server sets the top bit on events sent by clients, so a client message, 33, arrives
        // as 161; the mask restores 33.
        if ((received->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(received);
            answered = message->type == protocols && message->data.data32[0] == ping_atom &&
                       message->data.data32[1] == stamp;
        }
        std::free(received);
    }
    // Clearing the mask stops root window events from piling up in the queue between pings.
    const std::uint32_t none = 0;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &none);
    xcb_flush(connection_);
    return answered;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::string& directory) {
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            // _exit leaves the copied parent's exit handlers and unwritten output alone. The 127
            // reaches the caller through wait_for_exit.
            _exit(127);
        }
        for (const std::string& entry : environment) {
            // putenv keeps the pointer instead of copying, so the entry must be a reference to a
            // string that lives until execv.
            putenv(const_cast<char*>(entry.c_str()));
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // No PATH search takes place, and a relative program path is resolved after the chdir
        // above. execv returns only on failure.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie behind.
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

}  // namespace twk::x11
