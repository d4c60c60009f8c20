/*
 * Paints a fixed-size square: white ground, solid border, dashed inner outline, then wrapped text
 * centred over it. The size is set once, from the drawing side plus the border. Each paint fills
 * the whole widget first, as the opaque-paint attribute requires.
 */
#include "app/widgets/qr_placeholder.h"

#include "app/widgets/text_wrap.h"

#include <QPainter>
#include <QPen>

#include <utility>

namespace twk::app {

namespace {

const QColor line_color(0xDC, 0xE6, 0xF5);
constexpr int inset = 16;
constexpr int text_width = 120;

}  // namespace

QrPlaceholder::QrPlaceholder(QWidget* parent, int side, QString text, const QFont& font,
                             const QColor& text_color)
    : QWidget(parent), side_(side), text_(std::move(text)), text_color_(text_color) {
    setFont(font);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize QrPlaceholder::sizeHint() const {
    return {side_ + 2, side_ + 2};
}

void QrPlaceholder::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(line_color, 0));
    // The outline is drawn one pixel beyond the rectangle's width and height, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // Drawing coordinates start inside the border.
    painter.translate(1, 1);

    // 4 pixels drawn, 3 left out, counted along the outline.
    QPen dashed(line_color, 1);
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setDashPattern({4.0, 3.0});
    painter.setPen(dashed);
    // With a side of 200 the outline runs from 16.5 to 184.5, which centres the 1-pixel pen on
    // pixels 16 and 184.
    const int far = side_ - inset;
    painter.drawRect(QRectF(inset + 0.5, inset + 0.5, far - inset, far - inset));

    painter.setPen(text_color_);
    painter.setFont(font());
    const QString lines = wrap_text(text_, font(), text_width);
    const QRect box(side_ / 2 - text_width / 2, 0, text_width, side_);
    painter.drawText(box, Qt::AlignCenter, lines);
}

}  // namespace twk::app
