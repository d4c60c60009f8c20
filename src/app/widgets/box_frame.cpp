#include "app/widgets/box_frame.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace twk::app {

namespace {

// The inside of a bordered frame ends at these lines; see BoxFrame.
constexpr QMargins inside_inset{1, 1, 1, 0};

// Cuts its one child off at its own edges. The child carries the layout, whose
// minimum size it may not go below; this widget has none, so its parent can
// make it exactly as large as the room inside the border.
class ClipArea : public QWidget {
  public:
    explicit ClipArea(QWidget* parent) : QWidget(parent), contents_(new QWidget(this)) {}

    QWidget& contents() const { return *contents_; }

  protected:
    bool event(QEvent* event) override {
        // The contents' layout changed: so do the frame's size hints.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        contents_->setGeometry(rect());  // held at least at its minimum size
        QWidget::resizeEvent(event);
    }

  private:
    QWidget* contents_;
};

}  // namespace

BoxFrame::BoxFrame(QWidget* parent, const QColor& background, std::optional<QColor> border)
    : QWidget(parent), background_(background), border_(std::move(border)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (border_) {
        auto* clip = new ClipArea(this);
        clip_ = clip;
        inside_ = &clip->contents();
    }
}

QMargins BoxFrame::content_margins(const QMargins& inner) const {
    if (inside_ == nullptr) {
        return inner;
    }
    // The bottom line is not part of the inset; keep the contents above it.
    return inner + QMargins(0, 0, 0, 1);
}

QSize BoxFrame::sizeHint() const {
    if (inside_ == nullptr) {
        return QWidget::sizeHint();
    }
    return inside_->sizeHint().grownBy(inside_inset);
}

QSize BoxFrame::minimumSizeHint() const {
    if (inside_ == nullptr) {
        return QWidget::minimumSizeHint();
    }
    return inside_->minimumSizeHint().grownBy(inside_inset);
}

bool BoxFrame::event(QEvent* event) {
    // The inside's layout changed: the frame's own size hints with it.
    if (inside_ != nullptr && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QWidget::event(event);
}

void BoxFrame::resizeEvent(QResizeEvent* event) {
    if (clip_ != nullptr) {
        // Exactly inside the lines, whatever the contents ask for; they are
        // cut off at its edges.
        clip_->setGeometry(rect().marginsRemoved(inside_inset));
    }
    QWidget::resizeEvent(event);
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

QWidget& layout_host(QWidget& container) {
    auto* frame = dynamic_cast<BoxFrame*>(&container);
    return frame != nullptr ? frame->inside() : container;
}

QGridLayout* make_grid(QWidget& container, const QMargins& inner) {
    auto* grid = new QGridLayout(&layout_host(container));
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
    auto* stack = new QVBoxLayout(&layout_host(container));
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
