#pragma once

#include <optional>

class QWidget;

namespace twk::app {

// Fonts are given in points and turned into pixels with a factor that belongs
// to the root window; every other size is in device pixels.

// Pixels per point for a screen of the given DPI; nothing when the DPI is unusable.
std::optional<double> points_to_pixels_factor(double dots_per_inch);

// The DPI fonts follow: the desktop's logical DPI where it sets one, else the
// screen's physical pixels per inch (when usable).
double font_dots_per_inch(bool desktop_sets_dpi, double logical_dpi, double physical_dpi);

// Matches the root window's factor to the DPI of its screen; a screen that
// reports no usable DPI leaves the factor as it was.
void configure_point_scaling(QWidget& root);

void set_points_to_pixels(QWidget& root, double factor);

// The root window's factor; 96 DPI until one was set.
double points_to_pixels(const QWidget& root);

// The pixel size of a font of the given points, rounded half up.
int font_pixel_size(int points, double factor);

}  // namespace twk::app
