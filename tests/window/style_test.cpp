/*
 * Checks the window's look, from plain numbers up to drawn pixels. The early tests compare palette
 * entries, font sizes and DPI conversions as values; the later ones build the whole window, find
 * controls by object name and look at their sheets, fonts and colours. Colours are read by
 * grabbing a widget into an image and turning its pixels into upper-case hex strings, so the tests
 * see what is really painted. Tests that depend on the pointer or the focus first show the root
 * and wait until it is active.
 */
#include "app/style/point_scaling.h"
#include "app/style/window_geometry.h"
#include "app/style/window_style.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <set>

namespace twk::test {
namespace {

using app::FontRoles;
using app::Palette;

// Alpha is dropped, and the name is put in upper case because Qt writes hex digits in lower case
// while the expected strings use capitals. For example, red 45, green 108, blue 223 becomes
// "#2D6CDF".
QString hex(QRgb pixel) {
    return QColor(pixel).name(QColor::HexRgb).toUpper();
}

// Every exact colour in the widget as drawn.
std::set<QString> colors_of(QWidget& widget) {
    // The grab draws the widget afresh, children included. Smoothed text edges add blended colours
    // to the set, so finding a text colour in it means at least one pixel was painted at full
    // strength.
    const QImage image = widget.grab().toImage();
    std::set<QString> colors;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colors.insert(hex(image.pixel(x, y)));
        }
    }
    return colors;
}

QString pixel_at(QWidget& widget, int x, int y) {
    // Each call grabs again, so the result shows the control's state at that moment. The point
    // must lie inside the widget; the last column is width - 1.
    return hex(widget.grab().toImage().pixel(x, y));
}

TEST(Palette, HasTheSevenColoursInOrder) {
    const Palette palette;
    const std::vector<std::pair<QString, QString>> expected{
        {u"bg"_s, u"#F3F6FB"_s},          {u"card"_s, u"#FFFFFF"_s}, {u"accent"_s, u"#2D6CDF"_s},
        {u"accent_dark"_s, u"#1F53B8"_s}, {u"text"_s, u"#132238"_s}, {u"subtext"_s, u"#607085"_s},
        {u"border"_s, u"#D9E3F2"_s},
    };
    // Comparing vectors checks names, values and order together, so moving an entry fails as
    // surely as changing a colour.
    EXPECT_EQ(palette.entries(), expected);
}

TEST(FontRoles, PointsBecomePixelsWithTheScreenFactor) {
    struct Case {
        double dpi;
        std::map<QString, int> pixels;
    };
    // Sizes are points times DPI / 72, rounded to the nearest pixel. At 144 DPI the factor is 2,
    // so the title's 48 pixels are 24 points, which give 32 at 96 DPI. The default's 22 pixels are
    // 11 points: 14.67 at 96 DPI, rounded up to 15. The section's 16 points give 21.33, rounded
    // down to 21.
    const Case cases[] = {
        {96.0,
         {{u"default"_s, 15},
          {u"title"_s, 32},
          {u"section"_s, 21},
          {u"sub_title"_s, 19},
          {u"bold"_s, 15},
          {u"small_bold"_s, 13},
          {u"badge"_s, 16}}},
        {144.0,
         {{u"default"_s, 22},
          {u"title"_s, 48},
          {u"section"_s, 32},
          {u"sub_title"_s, 28},
          {u"bold"_s, 22},
          {u"small_bold"_s, 20},
          {u"badge"_s, 24}}},
    };
    for (const Case& c : cases) {
        const FontRoles fonts(*app::points_to_pixels_factor(c.dpi));
        // With the count fixed at seven and `at` below throwing on an unknown name, a role that is
        // added, dropped or renamed makes the test fail.
        ASSERT_EQ(fonts.roles().size(), 7u);
        for (const FontRoles::Role& role : fonts.roles()) {
            EXPECT_EQ(role.font.pixelSize(), c.pixels.at(role.name)) << c.dpi << " " << role.name;
            EXPECT_EQ(role.font.bold(), role.name != u"default") << role.name;
            // This is the family asked for first, not necessarily the one the system finds;
            // whether glyphs exist is the next test's concern.
            EXPECT_EQ(role.font.families().front(), u"Microsoft YaHei UI");
        }
    }
}

TEST(FontRoles, ChineseTextHasAnInstalledFont) {
    const FontRoles fonts(96.0 / 72.0);
    const QFontMetrics metrics(fonts.font(app::FontRole::regular));
    // `inFont` tells whether the font has a glyph for the character. On failure the message names
    // the family Qt actually matched, which may differ from the one requested.
    for (const QChar c : u"一键安装程序二维码未嵌入"_s) {
        EXPECT_TRUE(metrics.inFont(c))
            << QFontInfo(fonts.font(app::FontRole::regular)).family().toStdString();
    }
}

TEST(PointsToPixels, FactorFromDpiAndRounding) {
    // The factor is DPI / 72, as a point is 1/72 inch: 96 / 72 = 1.3333 and 120 / 72 = 1.6667.
    // Only 144 divides evenly, so it alone is compared without a tolerance.
    EXPECT_NEAR(*app::points_to_pixels_factor(96), 1.3333333, 1e-7);
    EXPECT_NEAR(*app::points_to_pixels_factor(120), 1.6666667, 1e-7);
    EXPECT_DOUBLE_EQ(*app::points_to_pixels_factor(144), 2.0);
    EXPECT_NEAR(*app::points_to_pixels_factor(192), 2.6666667, 1e-7);
    // Zero and negative DPI give no value, so callers must check before dereferencing; a factor
    // built from them would lead to unusable font sizes.
    EXPECT_FALSE(app::points_to_pixels_factor(0).has_value());
    EXPECT_FALSE(app::points_to_pixels_factor(-96).has_value());

    // A widget with no factor set reports the 96-DPI one; after setting, the stored value is read
    // back unchanged.
    QWidget root;
    EXPECT_NEAR(app::points_to_pixels(root), 96.0 / 72.0, 1e-9);
    app::set_points_to_pixels(root, 2.0);
    EXPECT_EQ(app::points_to_pixels(root), 2.0);
}

// Run once on the default offscreen screen (96 DPI) and once on a 144-DPI one.
TEST(ScreenDpi, FactorAndFontsFollowTheScreenButPixelSizesDoNot) {
    // The variable only tells the test what to expect; it does not change the screen. A run on
    // another DPI must set up both.
    const char* expected_env = std::getenv("TWK_EXPECTED_DPI");
    const double expected_dpi = expected_env != nullptr ? std::atof(expected_env) : 96.0;

    app::WindowEnvironment env;
    // A fixed folder name keeps the test independent of the user's home folder.
    env.default_nuke_dir = [] { return u"nuke"_s; };
    QWidget root;
    app::configure_point_scaling(root);
    EXPECT_DOUBLE_EQ(app::points_to_pixels(root), expected_dpi / 72.0);

    app::InstallerApp window(root, env);
    auto* entry = root.findChild<QLineEdit*>(u"zipEntry"_s);
    ASSERT_NE(entry, nullptr);
    // 11 points come to 14.67 pixels before rounding at 96 DPI and 22 at 144, so the two runs
    // expect different fonts from the same code.
    EXPECT_EQ(entry->font().pixelSize(), app::font_pixel_size(11, expected_dpi / 72.0));
    auto* title = root.findChild<QLabel*>(u"productNameLabel"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), app::font_pixel_size(24, expected_dpi / 72.0));
    // The minimum is the same in both runs: fonts follow the DPI, but lengths given in pixels do
    // not.
    EXPECT_EQ(root.minimumSize(), QSize(1180, 760));

    // The toolkit does not scale: the screen and the window are in device pixels.
    EXPECT_EQ(root.devicePixelRatioF(), 1.0);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (expected_dpi == 144.0) {
        EXPECT_EQ(screen, QSize(1920, 1080));
    }
    // The expected size is computed from the actual screen, so the check also holds on the default
    // screen, whose size is not fixed here.
    const app::WindowGeometry geometry =
        app::initial_window_geometry(screen.width(), screen.height());
    EXPECT_EQ(root.size(), QSize(geometry.width, geometry.height));
}

// Fonts follow the desktop's logical DPI where it sets one (Windows' system
// DPI, X11's Xft.dpi), else the screen's own pixels per inch when usable.
TEST(ScreenDpi, FontsFollowTheDesktopsDpiElseTheScreensOwn) {
    struct Case {
        bool desktop_sets_dpi;
        double logical;
        double physical;
        double expected;
    };
    // When the desktop sets a DPI, the logical value wins whether it is the smaller or the larger.
    // Otherwise the physical value counts if it is finite and above zero, fractions included, as
    // with 120.5. Zero, negative, infinite and NaN readings fall back to the logical 96.
    const Case cases[] = {
        {true, 96.0, 144.0, 96.0},
        {true, 144.0, 96.0, 144.0},
        {false, 96.0, 144.0, 144.0},
        {false, 96.0, 120.5, 120.5},
        {false, 96.0, 0.0, 96.0},
        {false, 96.0, -3.0, 96.0},
        {false, 96.0, std::numeric_limits<double>::infinity(), 96.0},
        {false, 96.0, std::numeric_limits<double>::quiet_NaN(), 96.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(app::font_dots_per_inch(c.desktop_sets_dpi, c.logical, c.physical),
                         c.expected)
            << c.desktop_sets_dpi << " " << c.logical << " " << c.physical;
    }
}

// Adds nothing to the fixture; `TEST_F` uses the class name as the suite name, so this groups the
// tests below.
class NamedStyles : public WindowFixture {};

// The named looks are drawn on top of Fusion, each by the sheet of the
// controls that carry it; nothing else (dialogs, menus, the frames) goes
// through a style sheet.
TEST_F(NamedStyles, FusionIsTheBaseThemeAndOnlyStyledControlsCarryASheet) {
    build();
    EXPECT_EQ(QApplication::style()->name(), u"fusion");
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    const app::Palette colors;
    struct Case {
        const char* widget;
        app::NamedStyle style;
        const char* name;
    };
    const Case cases[] = {
        {"outerFrame", app::NamedStyle::app_frame, "App.TFrame"},
        {"zipLabel", app::NamedStyle::field_label, "Field.TLabel"},
        {"installButton", app::NamedStyle::primary_button, "Primary.TButton"},
        {"uninstallButton", app::NamedStyle::secondary_button, "Secondary.TButton"},
        {"targetBrowseButton", app::NamedStyle::secondary_button, "Secondary.TButton"},
        {"zipEntry", app::NamedStyle::modern_entry, "Modern.TEntry"},
    };
    for (const Case& c : cases) {
        const auto& widget = child<QWidget>(c.widget);
        // The property and the sheet must carry the same name: the check further down looks for
        // this text inside the sheet.
        EXPECT_EQ(widget.property(app::NAMED_STYLE_PROPERTY).toString(),
                  QString::fromLatin1(c.name))
            << c.widget;
        const QString sheet = app::named_style_sheet(c.style, colors);
        EXPECT_EQ(widget.styleSheet(), sheet) << c.widget;
        // Of the styles listed, only the frame's has an empty sheet. Qt wraps the style of a
        // widget that has a sheet, so `style()` then differs from the application's; this is what
        // the last check of the loop relies on.
        EXPECT_EQ(sheet.isEmpty(), c.style == app::NamedStyle::app_frame) << c.widget;
        if (!sheet.isEmpty()) {
            EXPECT_TRUE(sheet.contains(QString::fromLatin1(c.name))) << c.widget;
        }
        // Drawn through its sheet, or by the base style itself.
        EXPECT_EQ(widget.style() == QApplication::style(), sheet.isEmpty()) << c.widget;
    }
    // What lies in the frames, and has no look of its own, is Fusion's alone.
    for (const char* name : {"noticeCard", "noteLabel", "scrollPage"}) {
        // Qt passes a sheet's wrapped style on to child widgets, so this also fails if a frame
        // around one of these gains a sheet.
        EXPECT_EQ(child<QWidget>(name).style(), QApplication::style()) << name;
    }
}

// Which colour a button shows for each combination of states: the first
// entry of the state map that holds wins, so active beats pressed.
TEST_F(NamedStyles, ButtonBackgroundsFollowTheStateMapsInOrder) {
    build();
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    struct Case {
        const char* button;
        bool under_pointer;
        bool held_down;
        const char* background;
    };
    // The uninstall button shows the order: #D5E1F5 when only held down, #E0E9F8 when only under
    // the pointer, and #E0E9F8 again when both. The install button uses one colour for both
    // states, so it cannot tell them apart.
    const Case cases[] = {
        {"installButton", false, false, "#2D6CDF"},   {"installButton", true, false, "#1F53B8"},
        {"installButton", false, true, "#1F53B8"},    {"installButton", true, true, "#1F53B8"},
        {"uninstallButton", false, false, "#EDF3FB"}, {"uninstallButton", true, false, "#E0E9F8"},
        {"uninstallButton", false, true, "#D5E1F5"},  {"uninstallButton", true, true, "#E0E9F8"},
        {"zipBrowseButton", false, false, "#EDF3FB"}, {"targetBrowseButton", true, true, "#E0E9F8"},
    };
    for (const Case& c : cases) {
        auto& button = child<QPushButton>(c.button);
        // The pointer really moves; holding down is the button's own state, so
        // no click reaches the action.
        QTest::mouseMove(c.under_pointer ? static_cast<QWidget*>(&button) : root.get(),
                         c.under_pointer ? button.rect().center() : QPoint(1, 1));
        // Enter and leave events have to be handled before the hover state is current; the
        // assertion after this confirms it before a colour is read.
        QApplication::processEvents();
        ASSERT_EQ(button.underMouse(), c.under_pointer) << c.button;
        button.setDown(c.held_down);
        EXPECT_EQ(pixel_at(button, 3, 3), QString::fromLatin1(c.background))
            << c.button << " pointer=" << c.under_pointer << " down=" << c.held_down;
        // Later rows use the same buttons again, so the state is put back.
        button.setDown(false);
    }
}

TEST_F(NamedStyles, TextColoursFontsAndBorders) {
    build();
    root->show();

    auto& install = child<QPushButton>("installButton");
    EXPECT_TRUE(colors_of(install).contains(u"#FFFFFF"_s));
    EXPECT_TRUE(install.font().bold());
    // The disabled look is checked both ways: its own text colour appears, and no pixel of the
    // enabled white is left.
    install.setEnabled(false);
    const auto disabled = colors_of(install);
    EXPECT_TRUE(disabled.contains(u"#DDE7FF"_s));
    EXPECT_FALSE(disabled.contains(u"#FFFFFF"_s));
    install.setEnabled(true);

    auto& uninstall = child<QPushButton>("uninstallButton");
    EXPECT_TRUE(colors_of(uninstall).contains(u"#132238"_s));
    EXPECT_FALSE(uninstall.font().bold());
    // 15 pixels are 11 points at the 96-DPI factor, rounded from 14.67.
    EXPECT_EQ(uninstall.font().pixelSize(), 15);

    auto& label = child<QLabel>("zipLabel");
    EXPECT_TRUE(label.font().bold());
    EXPECT_EQ(pixel_at(label, 0, 0), u"#FFFFFF");
    EXPECT_TRUE(colors_of(label).contains(u"#132238"_s));

    auto& entry = child<QLineEdit>("zipEntry");
    // The entry needs some text, or there would be no glyph pixels in which to look for the text
    // colour.
    entry.setText(u"安装 install"_s);
    EXPECT_EQ(pixel_at(entry, 0, entry.height() / 2), u"#D9E3F2");
    EXPECT_EQ(pixel_at(entry, entry.width() - 1, entry.height() / 2), u"#D9E3F2");
    // Past the border the entry shows its own fill, which is slightly off the white of the card.
    EXPECT_EQ(pixel_at(entry, 4, 4), u"#F8FAFD");
    EXPECT_TRUE(colors_of(entry).contains(u"#132238"_s));
    EXPECT_EQ(entry.font().pixelSize(), 15);
    // 9 pixels of inner margin above and below the text, plus the border.
    EXPECT_GE(entry.height(), QFontMetrics(entry.font()).height() + 2 * 9 + 2);

    // This frame's sheet is empty, so its background has to be painted without one.
    EXPECT_EQ(pixel_at(child<QFrame>("outerFrame"), 3, 3), u"#F3F6FB");
}

// Focus: every control that takes it shows the same 2-pixel ring in the main
// text colour, on the blue button as on the light ones, and keeps its size.
TEST_F(NamedStyles, EveryFocusableControlShowsOneRingAndKeepsItsSize) {
    build();
    root->show();
    // A control only reports focus while its window is active.
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    const QString ring = u"#132238"_s;
    for (const char* name : {"zipEntry", "zipBrowseButton", "targetEntry", "targetBrowseButton",
                             "installButton", "uninstallButton"}) {
        auto& control = child<QWidget>(name);
        // The size is taken before focusing, so a ring that thickened the border and pushed the
        // layout would be noticed.
        const QSize size = control.size();
        const int w = size.width();
        const int h = size.height();
        // Two neighbouring pixels on each side, the outermost and the one inside it, show that the
        // ring is 2 pixels wide all round: columns 0 and 1, w - 1 and w - 2, and the same for
        // rows.
        const QPoint edge[] = {{0, h / 2},         {1, h / 2},        {w - 1, h / 2},
                               {w - 2, h / 2},     {w / 2 - 9, 0},    {w / 2 - 9, 1},
                               {w / 2 - 9, h - 1}, {w / 2 - 9, h - 2}};
        // Without this check a control that always had a dark border would pass. It also shows
        // that moving the focus on takes the ring away from the earlier controls.
        EXPECT_NE(pixel_at(control, 1, h / 2), ring) << name << " shows the ring unfocused";
        control.setFocus(Qt::TabFocusReason);
        // Pending layout and paint work is finished first, so the size compared next is the
        // settled one.
        QApplication::processEvents();
        ASSERT_TRUE(control.hasFocus()) << name;
        EXPECT_EQ(control.size(), size) << name;
        for (const QPoint& point : edge) {
            EXPECT_EQ(pixel_at(control, point.x(), point.y()), ring)
                << name << " at " << point.x() << "," << point.y();
        }
        // Inside the ring the control keeps its own background.
        EXPECT_NE(pixel_at(control, 3, 3), ring) << name;
    }
}

}  // namespace
}  // namespace twk::test
