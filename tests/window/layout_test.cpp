/*
 * Builds the installer window and measures its real widgets: sizes and positions of the cards, tab
 * order, texts, line wrapping and the link between entries and their bound texts. Widgets are
 * found by object name, so renaming one breaks these tests. Geometry is valid only after the
 * window has been shown and its events processed, which show_at() does for the tests that need a
 * chosen size. Expected numbers are whole pixels that follow from the margins, borders and gaps
 * named beside them.
 */
#include "app/style/point_scaling.h"
#include "app/window/window_texts.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace twk::test {
namespace {

// Adds showing at a given size and measuring in window coordinates to the common window fixture.
class Layout : public WindowFixture {
  protected:
    // The window shown at a chosen inside size, its layout settled.
    void show_at(int width, int height) {
        root->resize(width, height);
        root->show();
        // A fatal assertion leaves just this helper, not the calling test. Processing events
        // afterwards lets pending layout work finish before anything is measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        QApplication::processEvents();
    }

    QRect geometry_in_root(const char* name) {
        auto& widget = child<QWidget>(name);
        // Positions are mapped to the root, so widgets with different parents can be compared
        // directly.
        return {widget.mapTo(root.get(), QPoint(0, 0)), widget.size()};
    }
};

// The columns split the width 3:6:3, and the first two give up 10 pixels each as a gap. 1200
// splits into 300, 600 and 300, which leaves 290, 590 and 300.
TEST_F(Layout, ColumnsShareTheWidthThreeSixThree) {
    struct Case {
        int content_width;
        int sidebar;
        int install;
        int notice;
    };
    const Case cases[] = {
        {1200, 290, 590, 300},
        {1600, 390, 790, 400},
        {2400, 590, 1190, 600},
    };
    // One window serves all widths, so the columns must also follow a later resize.
    build();
    for (const Case& c : cases) {
        // The outer frame's inner margin is 14 on each side.
        show_at(c.content_width + 28, 1400);
        EXPECT_EQ(child<QWidget>("contentFrame").width(), c.content_width);
        EXPECT_EQ(child<QWidget>("qrSidebar").width(), c.sidebar) << c.content_width;
        EXPECT_EQ(child<QWidget>("installCard").width(), c.install) << c.content_width;
        EXPECT_EQ(child<QWidget>("noticeCard").width(), c.notice) << c.content_width;
        EXPECT_EQ(child<QWidget>("bottomInfoCard").width(), c.content_width);
        EXPECT_EQ(child<QWidget>("headerCard").width(), c.content_width);
    }
}

// Each panel has a column of 388. The first two leave 8 pixels free on their right and are 380
// wide; the last has no neighbour and fills its column.
TEST_F(Layout, InfoPanelsAreEquallyHighAndTheLastIsEightPixelsWider) {
    build();
    // Panel row: 1202 - 2 (border) - 36 (inner margin) = 1164, three columns of 388.
    show_at(1202 + 28, 1400);
    const QRect first = geometry_in_root("infoPanel0");
    const QRect second = geometry_in_root("infoPanel1");
    const QRect third = geometry_in_root("infoPanel2");
    EXPECT_EQ(first.width(), 380);
    EXPECT_EQ(second.width(), 380);
    EXPECT_EQ(third.width(), 388);
    EXPECT_EQ(first.height(), third.height());
    EXPECT_EQ(second.height(), third.height());
    EXPECT_EQ(first.top(), third.top());
    // The step between panels is a full column, not the visible width of 380.
    EXPECT_EQ(second.left(), first.left() + 388);
}

// Measures the window at 1500, makes it 200 pixels higher and measures again. The rectangles are
// in window coordinates, so comparing them whole covers both place and size.
TEST_F(Layout, ExtraHeightGoesToTheBottomCardOnly) {
    build();
    show_at(1400, 1500);
    const QRect header = geometry_in_root("headerCard");
    const QRect sidebar = geometry_in_root("qrSidebar");
    const QRect install = geometry_in_root("installCard");
    const QRect notice = geometry_in_root("noticeCard");
    const QRect bottom = geometry_in_root("bottomInfoCard");
    const QRect panel = geometry_in_root("infoPanel0");

    // Cards at the top of their row, 22 pixels below the header card.
    EXPECT_EQ(header.top(), 14);
    // QRect::bottom() is the last row inside, one less than top plus height, hence the + 1 before
    // the gap of 22.
    EXPECT_EQ(sidebar.top(), header.bottom() + 1 + 22);
    EXPECT_EQ(install.top(), sidebar.top());
    EXPECT_EQ(notice.top(), sidebar.top());
    // The bottom card reaches the outer frame's inner margin.
    EXPECT_EQ(bottom.bottom() + 1, 1500 - 14);

    show_at(1400, 1700);
    EXPECT_EQ(geometry_in_root("headerCard"), header);
    EXPECT_EQ(geometry_in_root("qrSidebar"), sidebar);
    EXPECT_EQ(geometry_in_root("installCard"), install);
    EXPECT_EQ(geometry_in_root("noticeCard"), notice);
    // The panels inside the bottom card stay where they are; the added height becomes empty space
    // below them.
    EXPECT_EQ(geometry_in_root("infoPanel0"), panel);
    const QRect taller = geometry_in_root("bottomInfoCard");
    EXPECT_EQ(taller.top(), bottom.top());
    // The whole 200 pixels arrive here, and the top edge does not move.
    EXPECT_EQ(taller.height(), bottom.height() + 200);
}

// Showing the window activates its layout, which could enlarge it to fit the contents. The size
// chosen at the start has to win.
TEST_F(Layout, ContentsNeverResizeTheWindow) {
    build();
    const QSize initial = root->size();
    // The offscreen screen is 800 x 800: the floors give 1240 x 780.
    EXPECT_EQ(initial, QSize(1240, 780));
    EXPECT_EQ(root->minimumSize(), QSize(1180, 760));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    QApplication::processEvents();
    EXPECT_EQ(root->size(), initial);
    // The layout needs more height than that: the bottom card gives it up and
    // the column cards keep their natural heights.
    const auto& sidebar = child<QWidget>("qrSidebar");
    EXPECT_EQ(sidebar.height(), sidebar.sizeHint().height());
    // With more than 640 of the 780 pixels used by this card, under 140 remain for everything
    // above and below it, which proves that space really is short.
    EXPECT_GT(sidebar.height(), 640);
}

// Starts with nothing focused, so the first Tab must reach the first entry. The list names that
// entry again at the end to check that the order wraps around.
TEST_F(Layout, TabVisitsEntriesAndButtonsInOrderAndNothingHasFocusAtFirst) {
    build();
    root->show();
    // Keyboard focus exists only in the active window; being visible is not enough for hasFocus()
    // or focusWidget().
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    for (const char* name : {"zipEntry", "zipBrowseButton", "targetEntry", "targetBrowseButton",
                             "installButton", "uninstallButton"}) {
        EXPECT_FALSE(child<QWidget>(name).hasFocus()) << name;
    }
    const char* order[] = {"zipEntry",      "zipBrowseButton", "targetEntry", "targetBrowseButton",
                           "installButton", "uninstallButton", "zipEntry"};
    for (const char* name : order) {
        // The key goes to the widget that really has the focus, not to the one expected, so the
        // loop follows the actual chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
}

// Labels that are not wrapped are compared exactly. Wrapped ones are compared without spaces and
// line breaks, because where they break depends on the font.
TEST_F(Layout, FixedTextsAndTitle) {
    build();
    EXPECT_EQ(root->windowTitle(), u"Vellorin v1.0");
    const std::pair<const char*, QString> texts[] = {
        {"productNameLabel", u"Tarnwick"_s},
        {"subtitleLabel", u"一键安装程序"_s},
        {"versionBadge", u"v1.0"_s},
        {"sectionTitleLabel", u"安装配置"_s},
        {"zipLabel", u"插件压缩包"_s},
        {"targetLabel", u"目标 .nuke"_s},
        {"noticeTitleLabel", u"温馨提示"_s},
        {"bottomTitleLabel", u"开发者与售后说明"_s},
        {"groupTextLabel",
         u"由于群内已满 200 人，只可通过好友邀请的方式加入，可添加作者微信，进入插件微信更新群，获取后续版本的更新使用及售后支持。"_s},
    };
    for (const auto& [name, text] : texts) {
        EXPECT_EQ(child<QLabel>(name).text(), text) << name;
    }
    // Wrapped texts: the same characters, broken into lines.
    auto unwrapped = [](QString text) { return text.remove(u'\n').remove(u' '); };
    // Both sides go through the same removal, so a space in the expected text does no harm.
    EXPECT_EQ(
        unwrapped(child<QLabel>("explanationLabel").text()),
        unwrapped(u"安装程序会自动选择插件压缩包与 .nuke 目录，确认无误后点击一键安装即可"_s));
    EXPECT_EQ(unwrapped(child<QLabel>("noteLabel").text()),
              unwrapped(u"安装程序会自动创建或更新 init.py，并写入插件加载代码。"_s));
    const QString notice = child<QLabel>("noticeTextLabel").text();
    // The paragraph break must survive the wrapping, and exactly once; unwrapped() would hide its
    // loss.
    EXPECT_EQ(notice.count(u"\n\n"_s), 1);
    EXPECT_EQ(
        unwrapped(notice),
        unwrapped(
            u"安装程序会自动选择插件压缩包和目标 .nuke 位置。确认无误后点击一键安装即可完成插件安装。"_s));
    // Wrapping drops the spaces at line breaks, so the exact texts, spaces
    // included, are checked where they are kept.
    EXPECT_EQ(
        app::AUTHOR_NOTICE_TEXT,
        u"安装程序会自动选择插件压缩包和目标 .nuke 位置。\n\n确认无误后点击一键安装即可完成插件安装。"_s);

    EXPECT_EQ(child<QPushButton>("installButton").text(), u"一键安装");
    EXPECT_EQ(child<QPushButton>("uninstallButton").text(), u"卸载插件");
    EXPECT_EQ(child<QPushButton>("zipBrowseButton").text(), u"浏览");
    EXPECT_EQ(child<QPushButton>("targetBrowseButton").text(), u"浏览");

    const std::pair<QString, QString> panels[] = {
        {u"开发作者说明"_s,
         u"Tarnwick（Nuke 软件汉化 / 英+中文双语言插件）由 Brisvane 持续维护，后续版本修复、兼容性调整与功能更新，均以作者渠道发布内容为准。"_s},
        {u"购买渠道说明"_s,
         u"淘宝/B站店铺“ Fenlowe ”为唯一正规购买渠道，其他店铺或渠道均非作者正规销售渠道，请注意甄别倒卖与冒充原创宣传。"_s},
        {u"售后与更新说明"_s,
         u"我们提供持续更新维护与长期售后支持；其他倒卖渠道多为一次性服务，通常不提供正式售后与后续更新，如遇此类情况，建议及时核实并申请退款。"_s},
    };
    // Fixes the count first, so that the loop over three panels leaves none unchecked.
    ASSERT_EQ(root->findChildren<QLabel*>(u"infoPanelTitle"_s).size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto& panel = child<QWidget>("infoPanel" + std::to_string(i));
        EXPECT_EQ(panel.findChild<QLabel*>(u"infoPanelTitle"_s)->text(), panels[i].first);
        EXPECT_EQ(unwrapped(panel.findChild<QLabel*>(u"infoPanelText"_s)->text()),
                  unwrapped(panels[i].second));
        // Compares the source text with its spaces, which the label check above cannot see.
        EXPECT_EQ(app::BOTTOM_INFO_CARDS[static_cast<std::size_t>(i)].text, panels[i].second);
    }
}

// No line of a wrapped label is wider than its wrap length, at either DPI;
// since the lengths stay in pixels, the larger fonts take more lines.
TEST_F(Layout, WrappedTextsKeepTheirPixelWidthsAtAnyDpi) {
    const std::pair<const char*, int> wrapped[] = {
        {"explanationLabel", 760},
        {"noteLabel", 760},
        {"noticeTextLabel", 320},
        {"infoPanelText", 420},
    };
    // Total lines for each label name, one map for each scale factor.
    std::map<std::string, qsizetype> lines_at[2];
    // Pixels per point: 96 / 72 is about 1.33, so a 12-point font is 16 pixels high at the first
    // factor and 24 at the second.
    const double factors[2] = {96.0 / 72.0, 2.0};
    for (int i = 0; i < 2; ++i) {
        // The old window is closed before root is replaced, since the old InstallerApp was built
        // on that root.
        close_window();
        root = std::make_unique<QWidget>();
        // Has to come before InstallerApp is constructed, because the fonts and the wrapping are
        // worked out while it builds the window. That is why build() is not used here.
        app::set_points_to_pixels(*root, factors[i]);
        app = std::make_unique<app::InstallerApp>(*root, environment());
        for (const auto& [name, wrap] : wrapped) {
            // Several labels can share a name, as the three panel texts do; their lines are added
            // up.
            for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
                const QFontMetrics metrics(label->font());
                const QStringList lines = label->text().split(u'\n');
                for (const QString& line : lines) {
                    EXPECT_LE(metrics.horizontalAdvance(line), wrap) << name << " " << factors[i];
                }
                lines_at[i][name] += lines.size();
            }
        }
        // This label's text contains no inserted line breaks, unlike the four wrapped ones.
        EXPECT_FALSE(child<QLabel>("groupTextLabel").text().contains(u'\n'));
    }
    EXPECT_GT(lines_at[1]["noticeTextLabel"], lines_at[0]["noticeTextLabel"]);
    EXPECT_GT(lines_at[1]["infoPanelText"], lines_at[0]["infoPanelText"]);
}

// The binding works in both directions: typing changes the bound text, and set() changes what the
// entry shows.
TEST_F(Layout, EntriesShowAndEditTheirBoundTexts) {
    auto& window = build();
    auto& zip_entry = child<QLineEdit>("zipEntry");
    auto& target_entry = child<QLineEdit>("targetEntry");
    EXPECT_EQ(window.zip_text.get(), QString());
    EXPECT_EQ(zip_entry.text(), QString());
    // The target starts with a default under the home folder, while the archive path starts empty.
    EXPECT_EQ(window.target_text.get(), qpath(home() / ".nuke"));
    EXPECT_EQ(target_entry.text(), window.target_text.get());

    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    zip_entry.setFocus();
    QTest::keyClicks(&zip_entry, u"D:\\"_s);
    // Chinese arrives as committed text, as from an input method.
    QKeyEvent chinese(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"插件"_s);
    // The event carries the text without a matching key code, and the entry takes over the text.
    QApplication::sendEvent(&zip_entry, &chinese);
    QTest::keyClicks(&zip_entry, u".zip"_s);
    EXPECT_EQ(window.zip_text.get(), u"D:\\插件.zip");

    window.target_text.set(u"/tmp/其他/.nuke"_s);
    EXPECT_EQ(target_entry.text(), u"/tmp/其他/.nuke");
    target_entry.setFocus();
    // Setting the text leaves the cursor at its end, so Backspace removes the last letter: ".nuke"
    // becomes ".nuk". This also shows that typing still reaches the bound text after a set().
    QTest::keyClick(&target_entry, Qt::Key_Backspace);
    EXPECT_EQ(window.target_text.get(), u"/tmp/其他/.nuk");
}

// The badge is placed by the header's edge and by the two labels on the left, whose font-dependent
// heights are measured, not assumed.
TEST_F(Layout, VersionBadgeSitsRightAndMidHeightInTheHeader) {
    build();
    show_at(1400, 1000);
    const QRect header = geometry_in_root("headerCard");
    const QRect badge = geometry_in_root("versionBadge");
    const QRect product = geometry_in_root("productNameLabel");
    const QRect subtitle = geometry_in_root("subtitleLabel");
    // Border 1, then the band's inner margin of 24.
    EXPECT_EQ(badge.right(), header.right() - 1 - 24);
    EXPECT_EQ(product.left(), header.left() + 1 + 24);
    EXPECT_EQ(product.top(), header.top() + 1 + 18);
    EXPECT_EQ(subtitle.top(), product.bottom() + 1 + 4);
    // The middle of the block formed by both labels and the gap between them; the tolerance of 1
    // covers the halving of odd heights.
    const int block_middle = (product.top() + subtitle.bottom() + 1) / 2;
    EXPECT_NEAR(badge.center().y(), block_middle, 1);
    // Two border pixels, two margins of 18, both labels and the gap of 4. The badge has no part in
    // the sum, so it must not stretch the header.
    EXPECT_EQ(header.height(), 2 + 2 * 18 + product.height() + 4 + subtitle.height());
}

}  // namespace
}  // namespace twk::test
