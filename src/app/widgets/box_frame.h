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
class BoxFrame : public QWidget {
  public:
    BoxFrame(QWidget* parent, const QColor& background, std::optional<QColor> border = {});

    const QColor& background() const { return background_; }
    const std::optional<QColor>& border() const { return border_; }
    // Inset of the contents for a given inner margin: the border comes on top.
    QMargins content_margins(const QMargins& inner) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_;
    std::optional<QColor> border_;
};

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
