#include "app/widgets/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace twk::app {

namespace {

constexpr double lobes = 3.0;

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
    std::vector<float> weights;
};

std::vector<Kernel> make_kernels(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    // When reducing, the filter widens so that every input pixel counts.
    const double filter_scale = std::max(scale, 1.0);
    const double support = lobes * filter_scale;
    std::vector<Kernel> kernels(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(center - support)));
        const int last = std::min(in_size, static_cast<int>(std::ceil(center + support)));
        Kernel& kernel = kernels[static_cast<std::size_t>(i)];
        kernel.first = first;
        std::vector<double> weights;
        double total = 0.0;
        for (int j = first; j < last; ++j) {
            weights.push_back(lanczos((j + 0.5 - center) / filter_scale));
            total += weights.back();
        }
        for (const double weight : weights) {
            kernel.weights.push_back(static_cast<float>(total != 0.0 ? weight / total : weight));
        }
    }
    return kernels;
}

int clamp_channel(float value) {
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

}  // namespace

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
    const QImage input = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int in_width = input.width();
    const int in_height = input.height();
    const int out_width = size.width();
    const int out_height = size.height();

    // Rows first, into four floats per pixel: new width, old height.
    const auto columns = make_kernels(in_width, out_width);
    const std::size_t across_stride = static_cast<std::size_t>(out_width) * 4;
    std::vector<float> across(across_stride * static_cast<std::size_t>(in_height), 0.0f);
    for (int y = 0; y < in_height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(input.constScanLine(y));
        float* out = &across[across_stride * static_cast<std::size_t>(y)];
        for (int x = 0; x < out_width; ++x, out += 4) {
            const Kernel& kernel = columns[static_cast<std::size_t>(x)];
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const QRgb* sample = row + kernel.first;
            for (const float weight : kernel.weights) {
                sum[0] += weight * static_cast<float>(qRed(*sample));
                sum[1] += weight * static_cast<float>(qGreen(*sample));
                sum[2] += weight * static_cast<float>(qBlue(*sample));
                sum[3] += weight * static_cast<float>(qAlpha(*sample));
                ++sample;
            }
            std::copy(sum, sum + 4, out);
        }
    }

    // Then columns, a whole row of the intermediate at a time, in memory order.
    const auto rows = make_kernels(in_height, out_height);
    std::vector<float> line(across_stride);
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out_height; ++y) {
        const Kernel& kernel = rows[static_cast<std::size_t>(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < kernel.weights.size(); ++k) {
            const float weight = kernel.weights[k];
            const float* source_row =
                &across[across_stride * (static_cast<std::size_t>(kernel.first) + k)];
            for (std::size_t i = 0; i < across_stride; ++i) {
                line[i] += weight * source_row[i];
            }
        }
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < out_width; ++x) {
            const float* p = &line[static_cast<std::size_t>(x) * 4];
            // Ringing may push a colour past its alpha; premultiplied pixels
            // must not exceed it.
            const int alpha = clamp_channel(p[3]);
            out[x] =
                qRgba(std::min(alpha, clamp_channel(p[0])), std::min(alpha, clamp_channel(p[1])),
                      std::min(alpha, clamp_channel(p[2])), alpha);
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace twk::app
