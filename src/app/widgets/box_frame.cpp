#include "app/widgets/box_frame.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace twk::app {

BoxFrame::BoxFrame(QWidget* parent, const QColor& background, std::optional<QColor> border)
    : QWidget(parent), background_(background), border_(std::move(border)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QMargins BoxFrame::content_margins(const QMargins& inner) const {
    const int line = border_ ? 1 : 0;
    return inner + QMargins(line, line, line, line);
}

void BoxFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (border_ && width() > 0 && height() > 0) {
        painter.setPen(QPen(*border_, 0));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

namespace {

Qt::Alignment cell_alignment(CellPlacement placement) {
    switch (placement) {
        case CellPlacement::across:
            return Qt::AlignVCenter;
        case CellPlacement::across_top:
            return Qt::AlignTop;
        case CellPlacement::fill:
            return {};
        case CellPlacement::left:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case CellPlacement::right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case CellPlacement::centred:
            return Qt::AlignCenter;
    }
    return {};
}

Qt::Alignment band_alignment(BandPlacement placement) {
    switch (placement) {
        case BandPlacement::left:
            return Qt::AlignLeft | Qt::AlignTop;
        case BandPlacement::across:
            return Qt::AlignTop;
        case BandPlacement::fill:
            return {};
        case BandPlacement::centred:
            return Qt::AlignHCenter | Qt::AlignTop;
    }
    return {};
}

// A one-child layout whose margins play the part of the child's outer margin.
QVBoxLayout* margin_cell(QWidget& child, const QMargins& outer, Qt::Alignment alignment) {
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(outer);
    cell->setSpacing(0);
    cell->addWidget(&child, 0, alignment);
    return cell;
}

}  // namespace

QGridLayout* make_grid(QWidget& container, const QMargins& inner) {
    auto* grid = new QGridLayout(&container);
    grid->setContentsMargins(inner);
    grid->setSpacing(0);
    return grid;
}

void place_in_grid(QGridLayout& grid, QWidget& child, int row, int column, CellPlacement placement,
                   const QMargins& outer, int column_span) {
    grid.addLayout(margin_cell(child, outer, cell_alignment(placement)), row, column, 1,
                   column_span);
}

QVBoxLayout* make_stack(QWidget& container, const QMargins& inner) {
    auto* stack = new QVBoxLayout(&container);
    stack->setContentsMargins(inner);
    stack->setSpacing(0);
    // Children go in before this spacer, which takes the height left over.
    stack->addStretch(0);
    return stack;
}

void place_in_stack(QVBoxLayout& stack, QWidget& child, BandPlacement placement,
                    const QMargins& outer) {
    const int stretch = placement == BandPlacement::fill ? 1 : 0;
    stack.insertLayout(stack.count() - 1, margin_cell(child, outer, band_alignment(placement)),
                       stretch);
}

}  // namespace twk::app
