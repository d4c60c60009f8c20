#include "app/style/point_scaling.h"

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
    if (!(factor > 0.0) || !std::isfinite(factor)) {
        return std::nullopt;
    }
    return factor;
}

void configure_point_scaling(QWidget& root) {
    const QScreen* screen = root.screen();
    if (screen == nullptr) {
        return;
    }
    if (const auto factor = points_to_pixels_factor(screen->logicalDotsPerInch())) {
        set_points_to_pixels(root, *factor);
    }
}

void set_points_to_pixels(QWidget& root, double factor) {
    root.setProperty(factor_property, factor);
}

double points_to_pixels(const QWidget& root) {
    bool ok = false;
    const double factor = root.property(factor_property).toDouble(&ok);
    return ok && factor > 0.0 ? factor : default_factor;
}

int font_pixel_size(int points, double factor) {
    return static_cast<int>(std::floor(points * factor + 0.5));
}

}  // namespace twk::app
