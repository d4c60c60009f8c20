/*
 * Asks the X server for the two DPI facts over Qt's own xcb connection, so the application object
 * must exist first. Without it, or on another platform, the defaults of DesktopDpi are returned.
 */
#include "app/platform/desktop_dpi.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace twk::app {

namespace {

// The resource database as the desktop left it on the first screen's root window.
std::string_view resource_text(xcb_get_property_reply_t& reply) {
    // A view into the reply, valid only while the reply lives.
    return {static_cast<const char*>(xcb_get_property_value(&reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(&reply))};
}

// Matches only at the start of a line, so "*Xft.dpi:" does not count; the value is not read.
bool names_font_dpi(std::string_view resources) {
    constexpr std::string_view name = "Xft.dpi:";
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) {
            end = resources.size();
        }
        if (resources.substr(start, end - start).starts_with(name)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

DesktopDpi desktop_dpi() {
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return {};  // not X11: the system's DPI is the logical one
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return {};
    }
    DesktopDpi dpi;
    if (screen->width_in_millimeters > 0) {
        // 1920 pixels across 508 mm give 96; a width of 0 mm leaves screen_dpi at 0.
        dpi.screen_dpi = screen->width_in_pixels * 25.4 / screen->width_in_millimeters;
    }
    // The length counts 4-byte units, so up to 4 MiB are fetched.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1U << 20);
    // xcb allocates replies with malloc, hence free as the deleter.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    dpi.sets_logical_dpi = reply != nullptr && names_font_dpi(resource_text(*reply));
    return dpi;
}

}  // namespace twk::app
