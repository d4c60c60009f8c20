#include "app/widgets/scroll_page.h"

#include <QScrollBar>

namespace twk::app {

QSize ScrollPage::minimumSizeHint() const {
    if (!needs_) {
        return QFrame::minimumSizeHint();
    }
    const Needs needs = needs_();
    // The area itself, not its viewport: the viewport shrinks when a bar shows,
    // which would make the decision depend on itself.
    const QWidget* area = parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr;
    const QSize available = area != nullptr ? area->size() : QSize();
    const bool scrolls_down = available.height() < needs.reachable.height();
    const int height = scrolls_down ? needs.full.height() : needs.reachable.height();
    int width =
        available.width() < needs.reachable.width() ? needs.full.width() : needs.reachable.width();
    // The bar for scrolling down takes its width from the page, not from the
    // window: it alone must not make the page scroll sideways too.
    if (scrolls_down && area != nullptr) {
        width -= static_cast<const QScrollArea*>(area)->verticalScrollBar()->sizeHint().width();
    }
    return {width, height};
}

ScrollingArea::ScrollingArea(QWidget* parent, ScrollPage* page) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only the controls on the page take the focus.
    setFocusPolicy(Qt::NoFocus);
    setWidget(page);
}

}  // namespace twk::app
