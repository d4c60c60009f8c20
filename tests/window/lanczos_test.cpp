/*
 * Tests the size rule and the Lanczos resampling on small images made in memory, with no window or
 * files. scaled_size() decides whether and to what size a picture changes; lanczos_resize() then
 * produces the pixels. Flat colour, a sharp edge, fine stripes and hidden colour each expose a
 * different mistake in the filter.
 */
#include "app/widgets/lanczos.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace twk::app {
namespace {

// An empty result means that the longest side already equals the limit and no resampling is
// needed. 2000 x 1 would become 250 x 0.125; the short side is kept at 1.
TEST(ScaledSize, LongestSideBecomesTheLimitWithFractionsDropped) {
    struct Case {
        QSize source;
        std::optional<QSize> shown;
    };
    const Case cases[] = {
        {{500, 500}, QSize(250, 250)},  {{200, 200}, QSize(250, 250)},
        {{1000, 600}, QSize(250, 150)}, {{300, 200}, QSize(250, 166)},
        {{250, 100}, std::nullopt},     {{100, 250}, std::nullopt},
        {{333, 333}, QSize(249, 249)},  {{2000, 1}, QSize(250, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_size(c.source, 250), c.shown)
            << c.source.width() << "x" << c.source.height();
    }
}

TEST(LanczosResize, KeepsAFlatColourAtAnySize) {
    QImage flat(37, 23, QImage::Format_ARGB32);
    flat.fill(QColor(12, 200, 99));
    // Enlarging, reducing, the same size and a single pixel. Filter weights that do not add up to
    // exactly one would shift the colour.
    for (const QSize size : {QSize(250, 155), QSize(5, 3), QSize(37, 23), QSize(1, 1)}) {
        const QImage out = lanczos_resize(flat, size);
        ASSERT_EQ(out.size(), size);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                ASSERT_EQ(out.pixel(x, y), qRgb(12, 200, 99)) << x << "," << y;
            }
        }
    }
}

TEST(LanczosResize, RingsAtASharpEdgeAsALanczosFilterDoes) {
    // A grey step: a box or linear filter would stay within the two greys,
    // the Lanczos filter's negative lobes overshoot on both sides.
    QImage step(20, 4, QImage::Format_RGB32);
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 4; ++y) {
            step.setPixel(x, y, x < 10 ? qRgb(64, 64, 64) : qRgb(192, 192, 192));
        }
    }
    // Four times wider, so the edge at 10 moves to 40.
    const QImage out = lanczos_resize(step, {80, 4});
    int lowest = 255;
    int highest = 0;
    for (int x = 0; x < 80; ++x) {
        lowest = std::min(lowest, qGray(out.pixel(x, 1)));
        highest = std::max(highest, qGray(out.pixel(x, 1)));
    }
    // The limits lie 4 beyond the greys 64 and 192, so rounding alone cannot pass.
    EXPECT_LT(lowest, 60);
    EXPECT_GT(highest, 196);
    // Far from the edge the greys stay.
    EXPECT_EQ(qGray(out.pixel(2, 1)), 64);
    EXPECT_EQ(qGray(out.pixel(77, 1)), 192);
}

TEST(LanczosResize, ReducingAveragesFineDetail) {
    QImage stripes(200, 10, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 10; ++y) {
            stripes.setPixel(x, y, x % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    // Four source columns, two black and two white, fall on each output column, so the mean is
    // 127.5. Picking single columns would give pure black or white.
    const QImage out = lanczos_resize(stripes, {50, 10});
    // Five columns at either end are left out, where the image border cuts the filter short.
    for (int x = 5; x < 45; ++x) {
        EXPECT_NEAR(qGray(out.pixel(x, 5)), 128, 3) << x;
    }
}

TEST(LanczosResize, TransparentPixelsDoNotBleedTheirColour) {
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            image.setPixel(x, y, x < 20 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
        }
    }
    // The colour edge falls at 8.5 of 17 columns, so column 8 mixes both halves. Without weighting
    // by alpha it would turn purple.
    const QImage out = lanczos_resize(image, {17, 17});
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 17; ++x) {
            const QRgb p = out.pixel(x, y);
            // A fully transparent pixel shows no colour, so its red value is irrelevant.
            if (qAlpha(p) > 0) {
                EXPECT_LE(qRed(p), 1) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace twk::app
