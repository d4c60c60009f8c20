// Qt's own dialogs behind the window's dialog interface: owned by the window,
// modal, with the titles, texts, buttons and filters asked for. The dialogs run
// their real modal loops; the user's part is played from inside that loop.
#include "app/window/dialogs.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace twk::test {
namespace {

using namespace Qt::StringLiterals;
using app::MessageKind;

// The visible dialog of kind T, or nothing.
template <typename T>
T* open_dialog() {
    // A dialog counts as a top-level widget even when it has a parent, so boxes owned by the
    // window are found here too. Dialogs that exist but are hidden are passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<T*>(widget); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs `user` once the event loop of the next modal dialog is running.
template <typename T>
void when_open(std::function<void(T&)> user) {
    // A zero timer fires only once an event loop turns, and in these tests that is the loop the
    // blocking dialog call starts. So this has to be called before the dialog is opened. The
    // callbacks may capture locals by reference because the dialog call keeps their scope alive
    // until it returns.
    QTimer::singleShot(0, qApp, [user = std::move(user)] {
        T* dialog = open_dialog<T>();
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog is open";
            // A dialog of the wrong kind is rejected after the failure is reported. Left open, its
            // modal loop would never return and the test would hang.
            if (auto* any = open_dialog<QDialog>()) {
                any->reject();
            }
            return;
        }
        user(*dialog);
    });
}

TEST(StandardDialogs, MessageBoxesBelongToTheWindowAndShowPlainText) {
    // The boxes are only built here, never run, so the root stays hidden and no user has to be
    // scripted.
    QWidget root;
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    const Case cases[] = {
        {MessageKind::info, QMessageBox::Information, QMessageBox::Ok},
        {MessageKind::error, QMessageBox::Critical, QMessageBox::Ok},
        {MessageKind::question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
    };
    // The text holds markup and a line break. Under Qt's automatic format detection such tags
    // could be taken as rich text; with plain text the user sees the literal `<b>` of the path.
    const QString text = u"找不到插件压缩包：C:\\<b>x</b>.zip\n第二行"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto box = app::make_message_box(root, c.kind, u"标题"_s, text);
        EXPECT_EQ(box->parentWidget(), &root);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), c.buttons);
        EXPECT_EQ(box->windowTitle(), u"标题");
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        QStringList labels;
        for (QAbstractButton* button : box->buttons()) {
            labels << button->text();
        }
        // Button order differs between platforms, so the labels are sorted before they are
        // compared. Sorting goes by character code, which puts 否 (U+5426) before 是 (U+662F), the
        // order the expected list uses.
        labels.sort();
        const QStringList expected = c.kind == MessageKind::question ? QStringList{u"否"_s, u"是"_s}
                                                                     : QStringList{u"确定"_s};
        EXPECT_EQ(labels, expected);
    }
}

TEST(StandardDialogs, BoxesWaitForTheUserAndTheQuestionReturnsTheAnswer) {
    QWidget root;
    root.show();
    const auto dialogs = app::standard_dialogs(root);

    for (const QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No}) {
        when_open<QMessageBox>([&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), u"确认卸载");
            EXPECT_EQ(box.text(), u"是否继续？");
            EXPECT_TRUE(box.isModal());
            // The click ends the modal loop, which lets `ask_yes_no` below return. One `dialogs`
            // object serves both rounds, so the second answer must not be left over from the
            // first.
            box.button(button)->click();
        });
        EXPECT_EQ(dialogs->ask_yes_no(u"确认卸载"_s, u"是否继续？"_s), button == QMessageBox::Yes);
    }

    // `error` returns nothing, so this flag is the evidence that the box opened and waited. It
    // stays false if the call comes back without running an event loop.
    bool closed_by_user = false;
    when_open<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.parentWidget(), &root);
        closed_by_user = true;
        box.button(QMessageBox::Ok)->click();
    });
    dialogs->error(u"安装失败"_s, u"请先选择插件压缩包。"_s);
    EXPECT_TRUE(closed_by_user);
}

// A key as the user presses it, on the control that has the focus.
void press(QWidget& box, Qt::Key key) {
    // The target is looked up once per key, so the release goes where the press went even if the
    // press moved the focus. The next call looks again, which is how a Tab steers the key after
    // it. Both halves are needed: Space pushes a button down on the press and clicks it on the
    // release.
    QWidget* target = box.focusWidget() != nullptr ? box.focusWidget() : &box;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    // `sendEvent` delivers at once and returns when the key has been handled, so the caller can
    // check the box's state right afterwards.
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

// The completion box with its undo button: 确定 first and the default, the
// offer to its right and next in the Tab order; only the offer says yes.
TEST(StandardDialogs, TheOfferedButtonFollowsOkAndOnlyItTakesTheOffer) {
    QWidget root;
    root.show();
    const auto dialogs = app::standard_dialogs(root);
    struct Case {
        const char* label;
        std::vector<Qt::Key> keys;
        bool taken;
    };
    // Each row starts with the focus on 确定. With Tab, Tab, Space the focus goes to the offer and
    // back to 确定, so Space presses 确定 and the result is false.
    const Case cases[] = {
        {"Enter on the default", {Qt::Key_Return}, false},
        {"Escape", {Qt::Key_Escape}, false},
        {"Tab to the offer, Space", {Qt::Key_Tab, Qt::Key_Space}, true},
        {"Tab twice comes back to 确定", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        when_open<QMessageBox>([&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), QMessageBox::Information);
            EXPECT_EQ(box.text(), u"安装完成。"_s);
            QAbstractButton* ok = box.button(QMessageBox::Ok);
            QAbstractButton* offer = app::offered_button(box);
            ASSERT_NE(offer, nullptr);
            EXPECT_EQ(offer->text(), u"撤销本次操作"_s);
            EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), ok);
            // Both positions are mapped into the box's own coordinates, so the comparison holds
            // however the buttons are nested inside it.
            EXPECT_LT(ok->mapTo(&box, QPoint(0, 0)).x(), offer->mapTo(&box, QPoint(0, 0)).x());
            EXPECT_EQ(box.focusWidget(), static_cast<QWidget*>(ok));
            for (const Qt::Key key : c.keys) {
                press(box, key);
            }
            // `info_offering` blocks until the box closes, so keys that leave it open are reported
            // and the box is then closed by hand.
            if (box.isVisible()) {
                ADD_FAILURE() << "the keys did not close the box";
                box.button(QMessageBox::Ok)->click();
            }
        });
        EXPECT_EQ(dialogs->info_offering(u"安装成功"_s, u"安装完成。"_s, u"撤销本次操作"_s),
                  c.taken);
    }
}

TEST(StandardDialogs, ChoosersOfferTheFiltersAndReturnTheChoice) {
    TempDir temp;
    const std::filesystem::path archive = temp / "Tarnwick.zip";
    // The file must exist, because a chooser in `ExistingFile` mode does not accept a name that is
    // not on disk.
    write_bytes(archive, "x");
    // Qt's choosers give paths with forward slashes, on Windows too.
    const QString archive_path =
        QDir::fromNativeSeparators(QString::fromStdString(archive.string()));
    const QString folder_path =
        QDir::fromNativeSeparators(QString::fromStdString(temp.path().string()));
    QWidget root;
    root.show();
    const auto dialogs = app::standard_dialogs(root);
    const QList<app::FileFilter> filters{{u"ZIP 压缩包"_s, u"*.zip"_s}, {u"所有文件"_s, u"*.*"_s}};

    when_open<QFileDialog>([&](QFileDialog& chooser) {
        EXPECT_EQ(chooser.windowTitle(), u"选择插件压缩包");
        EXPECT_EQ(chooser.nameFilters(),
                  QStringList({u"ZIP 压缩包 (*.zip)"_s, u"所有文件 (*.*)"_s}));
        // The first filter of the list is the one in force when the chooser opens.
        EXPECT_EQ(chooser.selectedNameFilter(), u"ZIP 压缩包 (*.zip)");
        EXPECT_EQ(chooser.fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(chooser.isModal());
        chooser.selectFile(archive_path);
        // `accept` is protected in `QFileDialog` but public in `QDialog`, hence the cast. The call
        // is virtual, so the file dialog's own checks still run.
        static_cast<QDialog&>(chooser).accept();  // as the dialog's own button does
    });
    EXPECT_EQ(dialogs->open_file(u"选择插件压缩包"_s, filters), archive_path);

    // Cancelling gives an empty path. Qt compares a null and an empty string as equal, so either
    // would pass.
    when_open<QFileDialog>([&](QFileDialog& chooser) { chooser.reject(); });
    EXPECT_EQ(dialogs->open_file(u"选择插件压缩包"_s, filters), QString());

    when_open<QFileDialog>([&](QFileDialog& chooser) {
        EXPECT_EQ(chooser.windowTitle(), u"选择 .nuke 目标目录");
        EXPECT_EQ(chooser.fileMode(), QFileDialog::Directory);
        chooser.selectFile(folder_path);
        static_cast<QDialog&>(chooser).accept();  // as the dialog's own button does
    });
    EXPECT_EQ(dialogs->choose_folder(u"选择 .nuke 目标目录"_s), folder_path);
}

TEST(StandardDialogs, FilterTextJoinsNamesAndPatterns) {
    // `;;` is the separator Qt's file dialogs expect between filters. It stands only between
    // entries, and an empty list gives an empty string.
    EXPECT_EQ(app::file_dialog_filter({{u"ZIP 压缩包"_s, u"*.zip"_s}, {u"所有文件"_s, u"*.*"_s}}),
              u"ZIP 压缩包 (*.zip);;所有文件 (*.*)");
    EXPECT_EQ(app::file_dialog_filter({}), QString());
}

}  // namespace
}  // namespace twk::test
