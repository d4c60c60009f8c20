/*
 * Keeps the font scale as a dynamic property on the root window, so it needs no global state.
 * Configuring picks a DPI, divides it by 72 and stores the factor; readers take it from the same
 * widget later.
 */
#include "app/style/point_scaling.h"

#include "app/platform/desktop_dpi.h"

#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace twk::app {

namespace {

constexpr char factor_property[] = "twkPointsToPixels";
constexpr double default_factor = 96.0 / 72.0;

}  // namespace

std::optional<double> points_to_pixels_factor(double dots_per_inch) {
    const double factor = dots_per_inch / 72.0;
    // The negated comparison also rejects NaN, which a plain "factor <= 0.0" would let through.
    if (!(factor > 0.0) || !std::isfinite(factor)) {
        return std::nullopt;
    }
    return factor;
}

double font_dots_per_inch(bool desktop_sets_dpi, double logical_dpi, double physical_dpi) {
    if (desktop_sets_dpi || !(physical_dpi > 0.0) || !std::isfinite(physical_dpi)) {
        return logical_dpi;
    }
    return physical_dpi;
}

void configure_point_scaling(QWidget& root) {
    const QScreen* screen = root.screen();
    if (screen == nullptr) {
        return;
    }
    const DesktopDpi desktop = desktop_dpi();
    const double physical =
        desktop.screen_dpi > 0.0 ? desktop.screen_dpi : screen->physicalDotsPerInch();
    const double dpi =
        font_dots_per_inch(desktop.sets_logical_dpi, screen->logicalDotsPerInch(), physical);
    if (const auto factor = points_to_pixels_factor(dpi)) {
        set_points_to_pixels(root, *factor);
    }
}

void set_points_to_pixels(QWidget& root, double factor) {
    root.setProperty(factor_property, factor);
}

double points_to_pixels(const QWidget& root) {
    bool ok = false;
    const double factor = root.property(factor_property).toDouble(&ok);
    // A property that was never set converts with ok false, so it takes the default, as a stored
    // zero or negative factor does.
    return ok && factor > 0.0 ? factor : default_factor;
}

int font_pixel_size(int points, double factor) {
    // 11 points at 96 DPI give 14.67, plus 0.5 is 15.17, so 15 pixels.
    return static_cast<int>(std::floor(points * factor + 0.5));
}

}  // namespace twk::app
