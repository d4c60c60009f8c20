// The window on the screens people have: every card reachable through the
// scrolling area under the header, every bordered frame's contents cut off
// inside its border, and the layout of a window that fits left as it was.
#include "app/style/point_scaling.h"
#include "app/style/window_geometry.h"
#include "app/widgets/box_frame.h"
#include "app/widgets/text_wrap.h"
#include "app/window/window_texts.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
        settle_layout();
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
    {1920, 1080, 96, true}, {1920, 1080, 120, true}, {1920, 1080, 144, true},
    {1920, 1200, 96, true}, {2560, 1440, 96, false}, {2560, 1440, 144, true},
    {1366, 768, 96, true},  {1366, 768, 144, true},  {1280, 720, 96, true},
    {1180, 760, 96, true},  {1180, 760, 192, true},  {3840, 2160, 192, false},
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
        // frames show (sideways it may be cut off at a card's edge): the
        // bottom card's panels too, scrolled to or shown whole.
        for (QWidget* widget : page().findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(widget) == nullptr &&
                qobject_cast<QLineEdit*>(widget) == nullptr &&
                qobject_cast<QPushButton*>(widget) == nullptr) {
                continue;
            }
            if (!widget->isVisible()) {
                continue;  // the progress, shown only while the engine works
            }
            const auto [top, bottom_row] = rows_shown(*widget);
            const int rect_top = widget->mapTo(&page(), QPoint(0, 0)).y();
            const int rect_bottom = rect_top + widget->height() - 1;
            EXPECT_EQ(top, rect_top) << widget->objectName();
            EXPECT_EQ(bottom_row, rect_bottom) << widget->objectName();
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
            checked += check_border(image, rect, visible, frame->border()->rgb(), true,
                                    frame->objectName().toStdString());
        }
        EXPECT_GT(checked, 0);
    }
}

// A wrapped text never runs past its box: in a card narrower than its wrap
// length it breaks at the width there is (at 1366 x 768 the notice and the
// panels did not fit); where the wrap length fits, its lines are those of
// the wrap length.
TEST_F(ScreenFit, WrappedTextsBreakWithinTheirBoxes) {
    struct Wrapped {
        const QLabel* label;
        const QWidget* box;  // the frame whose inside the lines must keep to
        int inset;           // its border and inner margin
        int wrap;
        QString text;
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(describe(screen));
        open_on(screen);
        std::vector<Wrapped> texts = {
            {&child<QLabel>("noticeTextLabel"), &child<QWidget>("noticeBox"), 1 + 16, 320,
             app::AUTHOR_NOTICE_TEXT.toString()},
            {&child<QLabel>("explanationLabel"), &child<QWidget>("installCard"), 1 + 22, 760,
             app::EXPLANATION_TEXT.toString()},
            {&child<QLabel>("noteLabel"), &child<QWidget>("noteBox"), 1 + 16, 760,
             app::NOTE_TEXT.toString()},
        };
        for (std::size_t column = 0; column < 3; ++column) {
            const QWidget& panel = child<QWidget>("infoPanel" + std::to_string(column));
            texts.push_back({panel.findChild<QLabel*>(u"infoPanelText"_s), &panel, 1 + 16, 420,
                             app::BOTTOM_INFO_CARDS.at(column).text.toString()});
        }
        for (const Wrapped& text : texts) {
            const std::string name = text.label->objectName().toStdString();
            const QFontMetrics metrics(text.label->font());
            int widest = 0;
            for (const QString& line : text.label->text().split(u'\n')) {
                widest = std::max(widest, metrics.horizontalAdvance(line));
            }
            const int room = text.box->width() - 2 * text.inset;
            EXPECT_LE(widest, std::min(room, text.wrap)) << name;
            const int right = text.label->mapTo(text.box, QPoint(0, 0)).x() + widest;
            EXPECT_LE(right, text.box->width() - text.inset) << name;
            if (room >= text.wrap) {
                EXPECT_EQ(text.label->text(),
                          app::wrap_text(text.text, text.label->font(), text.wrap))
                    << name;
            }
        }
    }
}

// A window large enough for every card (2560 x 1440 at 96 DPI) is laid out
// as before the area under the header could scroll: every card where it stood.
TEST_F(ScreenFit, LayoutOfAWindowThatShowsEverythingIsUnchanged) {
    open_on({2560, 1440, 96, false});
    ASSERT_EQ(root->size(), QSize(2355, 1209));
    struct Place {
        const char* name;
        QRect rect;
    };
    // Recorded from the window before the area under the header could scroll
    // (its screenshot is byte for byte the same).
    const Place places[] = {
        {"headerCard", {14, 14, 2327, 111}},      {"qrSidebar", {14, 147, 572, 666}},
        {"installCard", {596, 147, 1153, 441}},   {"noticeCard", {1759, 147, 582, 198}},
        {"bottomInfoCard", {14, 823, 2327, 372}}, {"noteBox", {619, 449, 1107, 52}},
        {"noticeBox", {1778, 204, 544, 122}},     {"installButton", {619, 521, 96, 46}},
    };
    for (const Place& place : places) {
        auto& widget = child<QWidget>(place.name);
        const QRect rect(widget.mapTo(root.get(), QPoint(0, 0)), widget.size());
        EXPECT_EQ(rect, place.rect) << place.name;
    }
}

// On the most common screen, 1920 x 1080 at 96 DPI, the bottom card's panels
// do not fit under the column cards: the page scrolls, by wheel and by
// keyboard, down to the last panel whole; the header stays where it was.
TEST_F(ScreenFit, PanelsOfAFullHdScreenAtNinetySixDpiAreReachedByWheelAndKeyboard) {
    open_on({1920, 1080, 96, true});
    ASSERT_EQ(root->size(), QSize(1766, 907));
    QScrollBar& bar = *area().verticalScrollBar();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_EQ(QRect(child<QWidget>("headerCard").mapTo(root.get(), QPoint(0, 0)),
                    child<QWidget>("headerCard").size()),
              QRect(14, 14, 1738, 111));
    const auto whole_in_view = [&](const char* name) {
        const QWidget& widget = child<QWidget>(name);
        const QRect rect(widget.mapTo(area().viewport(), QPoint(0, 0)), widget.size());
        return area().viewport()->rect().contains(rect);
    };
    EXPECT_FALSE(whole_in_view("infoPanel2"));

    // The wheel over the page, as far as it goes.
    for (int turn = 0; turn < 20 && bar.value() < bar.maximum(); ++turn) {
        QWheelEvent wheel(QPointF(400, 300), area().viewport()->mapToGlobal(QPointF(400, 300)),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area().viewport(), &wheel);
    }
    EXPECT_EQ(bar.value(), bar.maximum());
    for (const char* panel : {"infoPanel0", "infoPanel1", "infoPanel2"}) {
        EXPECT_TRUE(whole_in_view(panel)) << panel;
    }

    // The keyboard: from the window as it opens (nothing focused) and from a
    // button on the page.
    bar.setValue(0);
    QTest::keyClick(root.get(), Qt::Key_End);
    EXPECT_EQ(bar.value(), bar.maximum());
    QTest::keyClick(root.get(), Qt::Key_Home);
    EXPECT_EQ(bar.value(), 0);
    auto& button = child<QPushButton>("uninstallButton");
    button.setFocus();
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(&button, Qt::Key_PageDown);
    }
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_TRUE(whole_in_view("infoPanel2"));
}

}  // namespace
}  // namespace twk::test
