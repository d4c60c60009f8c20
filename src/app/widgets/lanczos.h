#pragma once

#include <QImage>
#include <QSize>

#include <optional>

namespace twk::app {

// The size at which a picture is shown: its longest side brought to
// `max_size`, each side cut to a whole number (never below 1). Nothing when
// the longest side already is `max_size`.
std::optional<QSize> scaled_size(const QSize& source, int max_size);

// Resamples with the Lanczos filter (a = 3), rows and columns in two passes.
// Colours are filtered premultiplied, so transparent pixels do not bleed.
QImage lanczos_resize(const QImage& source, const QSize& size);

}  // namespace twk::app
