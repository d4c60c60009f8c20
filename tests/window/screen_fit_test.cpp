// The window on the screens people have: every card reachable through the
// scrolling area under the header, every bordered frame's contents cut off
// inside its border, and the layout of a window that fits left as it was.
#include "app/style/point_scaling.h"
#include "app/style/window_geometry.h"
#include "app/widgets/box_frame.h"
#include "window_fixture.h"

#include <QApplication>
#include <QImage>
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

    // The part of a widget that its ancestors up to the page let show, in the
    // page's coordinates.
    QRect visible_in_page(const QWidget& widget) {
        QRect visible(widget.mapTo(&page(), QPoint(0, 0)), widget.size());
        for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &page();
             up = up->parentWidget()) {
            visible &= QRect(up->mapTo(&page(), QPoint(0, 0)), up->size());
        }
        return visible & page().rect();
    }
};

// Checks every line of the frame's border that shows; returns the number of
// border pixels checked.
int check_border(const QImage& image, const QRect& frame, const QRect& visible, QRgb color,
                 bool check_bottom, const std::string& where) {
    int checked = 0;
    int broken = 0;
    auto check = [&](int x, int y) {
        if (!visible.contains(x, y)) {
            return;
        }
        ++checked;
        if (image.pixel(x, y) != color) {
            ++broken;
        }
    };
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        check(frame.left(), y);
        check(frame.right(), y);
    }
    for (int x = frame.left(); x <= frame.right(); ++x) {
        check(x, frame.top());
        if (check_bottom && visible.bottom() >= frame.bottom()) {
            check(x, frame.bottom());
        }
    }
    EXPECT_EQ(broken, 0) << where << ": " << broken << " of " << checked
                         << " border pixels covered";
    return checked;
}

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

TEST_F(ScreenFit, ContentsAreCutOffInsideEveryBorder) {
    for (const Screen& screen : screens) {
        SCOPED_TRACE(describe(screen));
        open_on(screen);
        // The whole page, also what lies outside the viewport.
        const QImage image = page().grab().toImage();
        int checked = 0;
        for (const QWidget* widget : page().findChildren<QWidget*>()) {
            const auto* frame = dynamic_cast<const app::BoxFrame*>(widget);
            if (frame == nullptr || !frame->border()) {
                continue;
            }
            const QRect rect(frame->mapTo(&page(), QPoint(0, 0)), frame->size());
            const QRect visible = visible_in_page(*frame);
            if (visible.isEmpty()) {
                continue;
            }
            // A window that shows every card without scrolling may cut the
            // bottom card's panels off at its lower edge, as the layout always
            // did; everywhere else all four lines show.
            const bool cut_at_bottom =
                !screen.scrolls && (frame->objectName() == u"bottomInfoCard" ||
                                    frame->objectName().startsWith(u"infoPanel"));
            checked += check_border(image, rect, visible, frame->border()->rgb(), !cut_at_bottom,
                                    frame->objectName().toStdString());
        }
        EXPECT_GT(checked, 0);
    }
}

// The window on a 1920 x 1080 screen at 96 DPI, as it was before the area
// under the header could scroll: every card where it stood.
TEST_F(ScreenFit, LayoutOfAFullHdScreenAtNinetySixDpiIsUnchanged) {
    open_on({1920, 1080, 96, false});
    ASSERT_EQ(root->size(), QSize(1766, 907));
    struct Place {
        const char* name;
        QRect rect;
    };
    // Recorded from the window before the area under the header could scroll
    // (its screenshot is byte for byte the same). The header 14 from the
    // edges; the columns 22 below it, sharing 1738 pixels as 3:6:3 less the
    // 10-pixel gaps; the bottom card 10 below them, down to 14 above the
    // window's lower edge.
    const Place places[] = {
        {"headerCard", {14, 14, 1738, 111}},     {"qrSidebar", {14, 147, 425, 666}},
        {"installCard", {449, 147, 859, 441}},   {"noticeCard", {1318, 147, 434, 198}},
        {"bottomInfoCard", {14, 823, 1738, 70}}, {"noteBox", {472, 449, 813, 52}},
        {"noticeBox", {1337, 204, 396, 122}},    {"installButton", {472, 521, 96, 46}},
    };
    for (const Place& place : places) {
        auto& widget = child<QWidget>(place.name);
        const QRect rect(widget.mapTo(root.get(), QPoint(0, 0)), widget.size());
        EXPECT_EQ(rect, place.rect) << place.name;
    }
}

}  // namespace
}  // namespace twk::test
