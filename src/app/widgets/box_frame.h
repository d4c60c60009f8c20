#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace twk::app {

// A plain frame: a background colour and, optionally, a 1-pixel border line
// along the inside of its edge.
//
// A bordered frame holds its contents in an inner widget that ends at the
// left, top and right border lines, so contents wider than the frame are cut
// off inside its border instead of painting over it. At the bottom the inner
// widget reaches the frame's edge: a frame cut off by the window's lower edge
// shows its contents down to that edge, as it always has.
class BoxFrame : public QWidget {
  public:
    BoxFrame(QWidget* parent, const QColor& background, std::optional<QColor> border = {});

    const QColor& background() const { return background_; }
    const std::optional<QColor>& border() const { return border_; }
    // Where the contents and their layout live: the inner widget of a
    // bordered frame, else the frame itself.
    QWidget& inside() { return inside_ != nullptr ? *inside_ : *this; }
    // Inset of the contents from the inside for a given inner margin: the
    // border comes on top of it.
    QMargins content_margins(const QMargins& inner) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QColor background_;
    std::optional<QColor> border_;
    QWidget* clip_ = nullptr;    // exactly inside the border lines
    QWidget* inside_ = nullptr;  // in the clip, holding the contents' layout
};

// The widget that holds a container's layout and children: the inside of a
// bordered BoxFrame, any other widget itself.
QWidget& layout_host(QWidget& container);

// Left and right, then top and bottom.
inline QMargins symmetric(int horizontal, int vertical) {
    return {horizontal, vertical, horizontal, vertical};
}

// How a child sits in its grid cell.
enum class CellPlacement {
    across,      // full width, natural height, centred vertically
    across_top,  // full width, natural height, at the top
    fill,        // both directions
    left,        // natural size at the left, centred vertically
    right,       // natural size at the right, centred vertically
    centred,     // natural size in the middle
};

// How a child sits in its band of a stack.
enum class BandPlacement { left, across, fill, centred };

// A grid without spacing whose contents are inset by the given margins.
QGridLayout* make_grid(QWidget& container, const QMargins& inner);

// Outer margins lie inside the cell, so a column's share includes them.
void place_in_grid(QGridLayout& grid, QWidget& child, int row, int column, CellPlacement placement,
                   const QMargins& outer = {}, int column_span = 1);

// A stack: children top to bottom in the order they are placed; height that
// no filling child takes stays empty below them.
QVBoxLayout* make_stack(QWidget& container, const QMargins& inner);
void place_in_stack(QVBoxLayout& stack, QWidget& child, BandPlacement placement,
                    const QMargins& outer = {});

}  // namespace twk::app
