// The window on the screens people have: every card reachable through the
// scrolling area under the header.
#include "app/style/point_scaling.h"
#include "app/style/window_geometry.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace twk::test {
namespace {

struct Screen {
    int width;
    int height;
    int dpi;
    // Whether the area under the header scrolls up and down.
    bool scrolls;
};

std::string describe(const Screen& screen) {
    return std::to_string(screen.width) + "x" + std::to_string(screen.height) + "@" +
           std::to_string(screen.dpi);
}

class ScreenFit : public WindowFixture {
  protected:
    // The window as it opens on the screen; a screen of the minimum size
    // stands for a window the user made as small as it goes.
    void open_on(const Screen& screen) {
        close_window();
        root = std::make_unique<QWidget>();
        app::set_points_to_pixels(*root, screen.dpi / 72.0);
        app = std::make_unique<app::InstallerApp>(*root, environment());
        const app::WindowGeometry geometry =
            app::initial_window_geometry(screen.width, screen.height);
        if (screen.width == app::MIN_WINDOW_WIDTH) {
            root->resize(app::MIN_WINDOW_WIDTH, app::MIN_WINDOW_HEIGHT);
        } else {
            root->resize(geometry.width, geometry.height);
        }
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        QApplication::processEvents();
    }

    QScrollArea& area() { return child<QScrollArea>("scrollArea"); }
    QWidget& page() { return child<QWidget>("scrollPage"); }

    // The rows of a widget that its ancestors up to the page let show, in the
    // page's coordinates; the top row is where the widget starts when it is
    // cut off only sideways.
    std::pair<int, int> rows_shown(const QWidget& widget) {
        int top = widget.mapTo(&page(), QPoint(0, 0)).y();
        int bottom = top + widget.height() - 1;
        for (const QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
            const int up_top = up->mapTo(&page(), QPoint(0, 0)).y();
            top = std::max(top, up_top);
            bottom = std::min(bottom, up_top + up->height() - 1);
            if (up == &page()) {
                break;
            }
        }
        return {top, bottom};
    }
};

const Screen screens[] = {
    {1920, 1080, 96, false}, {1920, 1080, 120, true}, {1920, 1080, 144, true},
    {1920, 1200, 96, false}, {2560, 1440, 96, false}, {2560, 1440, 144, false},
    {1366, 768, 96, true},   {1366, 768, 144, true},  {1280, 720, 96, true},
    {1180, 760, 96, true},   {1180, 760, 192, true},  {3840, 2160, 192, false},
};

TEST_F(ScreenFit, EveryCardCanBeReachedAndScrollsOnlyWhenItMust) {
    for (const Screen& screen : screens) {
        SCOPED_TRACE(describe(screen));
        open_on(screen);
        QScrollArea& scroll = area();
        const QSize viewport = scroll.viewport()->size();
        EXPECT_EQ(scroll.verticalScrollBar()->isVisible(), screen.scrolls);
        // The window is never narrower than its minimum: no sideways scrolling.
        EXPECT_FALSE(scroll.horizontalScrollBar()->isVisible());
        if (!screen.scrolls) {
            // Nothing of the area shows: its page is exactly the viewport.
            EXPECT_EQ(page().size(), viewport);
        } else {
            // Scrolled to the end, the page's last row shows.
            EXPECT_EQ(scroll.verticalScrollBar()->maximum(), page().height() - viewport.height());
        }
        // Every text, entry and button lies, top to bottom, within what its
        // frames show (sideways it may be cut off at a card's edge). While the
        // window shows every card without scrolling, the bottom card may give
        // up height: its title shows whole, its group text starts.
        const QWidget& bottom = child<QWidget>("bottomInfoCard");
        const QWidget& bottom_title = child<QWidget>("bottomTitleLabel");
        for (QWidget* widget : page().findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(widget) == nullptr &&
                qobject_cast<QLineEdit*>(widget) == nullptr &&
                qobject_cast<QPushButton*>(widget) == nullptr) {
                continue;
            }
            const auto [top, bottom_row] = rows_shown(*widget);
            const int rect_top = widget->mapTo(&page(), QPoint(0, 0)).y();
            const int rect_bottom = rect_top + widget->height() - 1;
            EXPECT_EQ(top, rect_top) << widget->objectName();
            const bool may_be_cut =
                !screen.scrolls && bottom.isAncestorOf(widget) && widget != &bottom_title;
            if (!may_be_cut) {
                EXPECT_EQ(bottom_row, rect_bottom) << widget->objectName();
            } else if (widget->objectName() == u"groupTextLabel") {
                EXPECT_GE(bottom_row, rect_top + widget->height() / 2);
            }
        }
    }
}

}  // namespace
}  // namespace twk::test
