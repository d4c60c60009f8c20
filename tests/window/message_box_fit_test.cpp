// The message boxes on any DPI: a path breaks only where the box cannot be
// made wide enough for it, and the icon and buttons grow with the fonts.
#include "app/style/point_scaling.h"
#include "app/window/dialogs.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace twk::test {
namespace {

class MessageBoxFit : public WindowFixture {
  protected:
    // A box shown over the window built for the DPI, its layout settled.
    std::unique_ptr<QMessageBox> show_box(double dpi, const QString& text) {
        close_window();
        root = std::make_unique<QWidget>();
        app::set_points_to_pixels(*root, dpi / 72.0);
        app = std::make_unique<app::InstallerApp>(*root, environment());
        root->show();
        auto box = app::make_message_box(*root, app::MessageKind::info, u"安装成功"_s, text);
        box->setWindowModality(Qt::NonModal);
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QApplication::processEvents();
        return box;
    }
};

TEST_F(MessageBoxFit, PathsBreakOnlyWhereTheyMustAndTheBoxGrowsWithTheDpi) {
    // Each line well over Qt's own 500-pixel wrap at 96 DPI, well under the
    // widest box (1000 pixels on the 800-pixel offscreen screen: the screen).
    const QString fits =
        u"插件目录：/home/someone/.nuke/Tarnwick\n"
        u"init.py：/home/someone/.nuke/init.py\n"
        u"备份目录：/home/someone/.nuke/.twk_installer_backups/20260101_120000"_s;
    struct Case {
        double dpi;
        double scale;  // of the icon and the buttons: 1 at 96 DPI
        int button;    // least width in pixels
    };
    const Case cases[] = {{96, 1.0, 80}, {144, 1.5, 120}, {192, 2.0, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const auto box = show_box(c.dpi, fits);
        auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        int longest = 0;
        for (const QString& line : fits.split(u'\n')) {
            longest = std::max(longest, metrics.horizontalAdvance(line));
        }
        if (longest + 200 < box->screen()->availableGeometry().width()) {
            // Wide enough for every line: three lines, none broken.
            EXPECT_GE(label->width(), longest);
            EXPECT_LT(label->height(), 4 * metrics.lineSpacing());
        } else {
            // Too wide for the screen: some line breaks, the box stays on it.
            EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
        }
        auto* icon = box->findChild<QLabel*>(u"qt_msgboxex_icon_label"_s);
        ASSERT_NE(icon, nullptr);
        // The style's icon size at 96 DPI, grown with the fonts.
        const int style_icon =
            box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        EXPECT_EQ(icon->pixmap().width(), std::lround(style_icon * c.scale));
        for (QAbstractButton* button : box->buttons()) {
            EXPECT_GE(button->width(), c.button) << button->text();
            EXPECT_EQ(button->text(), u"确定");
        }
        EXPECT_EQ(box->text(), fits);
    }
}

}  // namespace
}  // namespace twk::test
