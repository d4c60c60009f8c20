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

// The four channels of one output pixel of a row: the kernel's samples of
// the input row, weighted.
void filter_row_pixel(const QRgb* row, const Kernel& kernel, float* out) {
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

// The first pass: every row to the new width, into four floats per pixel;
// the height stays.
std::vector<float> resample_rows(const QImage& input, int out_width) {
    const auto columns = make_kernels(input.width(), out_width);
    const std::size_t stride = static_cast<std::size_t>(out_width) * 4;
    std::vector<float> across(stride * static_cast<std::size_t>(input.height()), 0.0f);
    for (int y = 0; y < input.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(input.constScanLine(y));
        float* out = &across[stride * static_cast<std::size_t>(y)];
        for (int x = 0; x < out_width; ++x, out += 4) {
            filter_row_pixel(row, columns[static_cast<std::size_t>(x)], out);
        }
    }
    return across;
}

// Ringing may push a colour past its alpha; premultiplied pixels must not
// exceed it.
QRgb premultiplied_pixel(const float* channels) {
    const int alpha = clamp_channel(channels[3]);
    return qRgba(std::min(alpha, clamp_channel(channels[0])),
                 std::min(alpha, clamp_channel(channels[1])),
                 std::min(alpha, clamp_channel(channels[2])), alpha);
}

// The second pass: the columns of the first pass's rows to the new height, a
// whole row of them at a time, in memory order.
QImage resample_columns(const std::vector<float>& across, int in_height, const QSize& size) {
    const auto rows = make_kernels(in_height, size.height());
    const std::size_t stride = static_cast<std::size_t>(size.width()) * 4;
    std::vector<float> line(stride);
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const Kernel& kernel = rows[static_cast<std::size_t>(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < kernel.weights.size(); ++k) {
            const float weight = kernel.weights[k];
            const float* source_row =
                &across[stride * (static_cast<std::size_t>(kernel.first) + k)];
            for (std::size_t i = 0; i < stride; ++i) {
                line[i] += weight * source_row[i];
            }
        }
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            out[x] = premultiplied_pixel(&line[static_cast<std::size_t>(x) * 4]);
        }
    }
    return result;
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
    const std::vector<float> across = resample_rows(input, size.width());
    return resample_columns(across, input.height(), size).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace twk::app
