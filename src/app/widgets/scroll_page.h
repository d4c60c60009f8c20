#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QSize>
#include <QWidget>

#include <functional>
#include <utility>

namespace twk::app {

// The page inside a ScrollingArea. It asks for no size of its own while the
// area can show what must always be reachable; below that it asks for its
// whole natural size, so the area scrolls over everything.
class ScrollPage : public QFrame {
  public:
    struct Needs {
        QSize reachable;  // smaller than this, the area scrolls
        QSize full;       // what the page then asks for
    };
    explicit ScrollPage(QWidget* parent) : QFrame(parent) {}
    // Asked afresh at every layout pass, so the needs follow the fonts.
    void set_needs(std::function<Needs()> needs) { needs_ = std::move(needs); }

    QSize minimumSizeHint() const override;

  private:
    std::function<Needs()> needs_;
};

// A frameless scroll area whose page fills it whenever it fits, so a window
// large enough looks exactly as it would without the area.
class ScrollingArea : public QScrollArea {
  public:
    ScrollingArea(QWidget* parent, ScrollPage* page);
};

}  // namespace twk::app
