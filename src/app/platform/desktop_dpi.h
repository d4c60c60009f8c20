#pragma once

namespace twk::app {

// What the desktop says about DPI.
struct DesktopDpi {
    // Whether it sets a logical DPI for fonts. On X11 that is the Xft.dpi
    // resource; without it the toolkit reports 96 whatever the screen.
    // Everywhere else the system's DPI is the logical one, and this is true.
    bool sets_logical_dpi = true;
    // The screen's own pixels per inch as the system reports it (X11: the
    // screen's size in pixels and millimetres, which `Xvfb -dpi` and the X
    // server's -dpi set); 0 when it reports none.
    double screen_dpi = 0.0;
};

DesktopDpi desktop_dpi();

}  // namespace twk::app
