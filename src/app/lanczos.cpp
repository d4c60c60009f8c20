/*
 * Resizes images with a three-lobed Lanczos filter, applied in two passes. For each axis
 * make_kernels works out which input pixels feed each output position and with what weights;
 * lanczos_resize applies them along the rows into a floating-point plane, then down the columns
 * into the result. Rounding to bytes waits until the second pass. scaled_size stands apart and
 * only computes dimensions.
 */
#include "lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace twk::app {

namespace {

constexpr double lobes = 3.0;

// The limit at zero is returned directly, since the division would give 0/0.
double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x) {
    return std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
}

// For each output position: the first input index and the normalised weights.
struct Kernel {
    int first;
    std::vector<double> weights;
};

std::vector<Kernel> make_kernels(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    // When reducing, the filter widens so that every input pixel counts.
    const double filter_scale = std::max(scale, 1.0);
    // Halving 100 pixels to 50 gives scale 2 and support 6: output 0 has its centre at 1.0 and
    // reads inputs 0 to 6, the range -5 to 7 cut at the edge. When enlarging, support stays 3.
    const double support = lobes * filter_scale;
    std::vector<Kernel> kernels(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i) {
        // Pixel centres lie at half positions, in the output here and in the input below, so the
        // picture does not shift.
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in_size, static_cast<int>(std::ceil(center + support)));
        Kernel& kernel = kernels[static_cast<std::size_t>(i)];
        kernel.first = first;
        double total = 0.0;
        for (int j = first; j < last; ++j) {
            const double weight = lanczos((j + 0.5 - center) / filter_scale);
            kernel.weights.push_back(weight);
            total += weight;
        }
        // Weights are made to add up to 1, so a flat area keeps its value even where the border
        // cuts the window short.
        if (total != 0.0) {
            for (double& weight : kernel.weights) {
                weight /= total;
            }
        }
    }
    return kernels;
}

// Four channels of floating-point samples, row after row.
struct Plane {
    int width;
    int height;
    std::vector<double> samples;
    // Does no bounds check; kernels stay within the plane because make_kernels clips first and
    // last to the input size.
    double* pixel(int x, int y) { return &samples[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Rows are read as QRgb, so the image must already be in a 32-bit format.
Plane to_plane(const QImage& image) {
    Plane plane{image.width(), image.height(), {}};
    plane.samples.resize(static_cast<std::size_t>(plane.width) * plane.height * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            double* out = plane.pixel(x, y);
            out[0] = qRed(row[x]);
            out[1] = qGreen(row[x]);
            out[2] = qBlue(row[x]);
            out[3] = qAlpha(row[x]);
        }
    }
    return plane;
}

int clamp_channel(double value) {
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

}  // namespace

// Nothing is returned when the longest side already fits exactly or the source is empty. Smaller
// sources are enlarged. 400x300 with max_size 100 gives 100x75; a side that would truncate to 0
// becomes 1.
std::optional<QSize> scaled_size(const QSize& source, int max_size) {
    const int longest = std::max(source.width(), source.height());
    if (longest == max_size || longest <= 0) {
        return std::nullopt;
    }
    const double ratio = static_cast<double>(max_size) / longest;
    return QSize(std::max(1, static_cast<int>(source.width() * ratio)),
                 std::max(1, static_cast<int>(source.height() * ratio)));
}

QImage lanczos_resize(const QImage& source, const QSize& size) {
    if (source.isNull() || size.isEmpty()) {
        return {};
    }
    // Premultiplied colours are weighted by their alpha, so the hidden colour of transparent
    // pixels cannot bleed into visible neighbours.
    const QImage input = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Plane in = to_plane(input);

    // Rows first: the intermediate plane has the new width and the old height.
    const auto columns = make_kernels(in.width, size.width());
    Plane across{size.width(), in.height, {}};
    // Must start at zero, as the loop below adds into it.
    across.samples.assign(static_cast<std::size_t>(across.width) * across.height * 4, 0.0);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < across.width; ++x) {
            const Kernel& kernel = columns[static_cast<std::size_t>(x)];
            double* out = across.pixel(x, y);
            for (std::size_t k = 0; k < kernel.weights.size(); ++k) {
                const double* sample = in.pixel(kernel.first + static_cast<int>(k), y);
                for (int c = 0; c < 4; ++c) {
                    out[c] += sample[c] * kernel.weights[k];
                }
            }
        }
    }

    const auto rows = make_kernels(in.height, size.height());
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const Kernel& kernel = rows[static_cast<std::size_t>(y)];
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < kernel.weights.size(); ++k) {
                const double* sample = across.pixel(x, kernel.first + static_cast<int>(k));
                for (int c = 0; c < 4; ++c) {
                    sum[c] += sample[c] * kernel.weights[k];
                }
            }
            // Ringing may push a colour past its alpha; premultiplied pixels
            // must not exceed it.
            const int alpha = clamp_channel(sum[3]);
            row[x] = qRgba(std::min(alpha, clamp_channel(sum[0])),
                           std::min(alpha, clamp_channel(sum[1])),
                           std::min(alpha, clamp_channel(sum[2])), alpha);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace twk::app
