// The window while the engine works on its own thread: the event loop turns,
// the controls wait, the progress runs in order to 100 %, a close waits for
// the end; files dropped onto the window; undo from the completion boxes.
#include "actions_fixture.h"
#include "app/window/window_texts.h"
#include "core/operations.h"
#include "core/progress.h"
#include "undo_support.h"
#include "zip_builder.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace twk::test {
namespace {

using Kind = ScriptedDialogs::Kind;
using namespace std::chrono_literals;

// A plug-in with enough files that the unpacking reports many times.
void write_plugin_zip(const fs::path& path, int extra_files = 0) {
    fs::create_directories(path.parent_path());
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    for (int i = 0; i < extra_files; ++i) {
        items.push_back(zip_file("Tarnwick/data/file" + std::to_string(i) + ".txt",
                                 std::string(1000 + i, 'x')));
    }
    write_zip(path, items);
}

class Work : public ActionsFixture {
  protected:
    // The engine slowed at every report, as a slow disk or a network share
    // would; then `after_pause`, if set, still on the engine's thread.
    app::WindowEnvironment slowed(std::chrono::milliseconds pause) {
        app::WindowEnvironment env = environment();
        env.on_engine_report = [this, pause](const OperationProgress&) {
            ++reports;
            std::this_thread::sleep_for(pause);
            if (after_pause) {
                after_pause();
            }
        };
        return env;
    }

    std::vector<QWidget*> controls() {
        return {&zip_entry(),
                &child<QWidget>(app::widget_names::zip_browse_button),
                &target_entry(),
                &child<QWidget>(app::widget_names::target_browse_button),
                &child<QWidget>(app::widget_names::install_button),
                &child<QWidget>(app::widget_names::uninstall_button)};
    }

    bool controls_enabled(bool enabled) {
        for (QWidget* control : controls()) {
            if (control->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    }

    std::atomic<int> reports{0};
    std::function<void()> after_pause;
};

TEST_F(Work, InstallRunsOffTheWindowsThreadWithItsProgressInOrder) {
    write_plugin_zip(temp / "p.zip", 12);
    open_window(slowed(40ms));
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(temp / "target"));

    std::vector<int> values;
    auto& bar = child<QProgressBar>(app::widget_names::progress_bar);
    QObject::connect(&bar, &QProgressBar::valueChanged,
                     [&](int value) { values.push_back(value); });
    // At every report the engine's thread waits for the window's thread to
    // look at the window. Reports reach the window in order, so the label
    // then shows the report before this one, whatever the load on the
    // machine; the last one it still shows at the end. Were the engine on
    // the window's thread, these calls could not be answered.
    QStringList texts;
    auto& label = child<QLabel>(app::widget_names::progress_label);
    const auto note_text = [&] {
        if (texts.isEmpty() || texts.back() != label.text()) {
            texts << label.text();
        }
    };
    int answered = 0;
    bool seen_disabled = true;
    bool seen_progress = true;
    after_pause = [&] {
        QMetaObject::invokeMethod(
            &label,
            [&] {
                ++answered;
                seen_disabled = seen_disabled && controls_enabled(false);
                seen_progress =
                    seen_progress && child<QWidget>(app::widget_names::progress_box).isVisible();
                note_text();
            },
            Qt::BlockingQueuedConnection);
    };

    QTest::mouseClick(&child<QPushButton>(app::widget_names::install_button), Qt::LeftButton);
    // The click returned at once, with the work still going on.
    EXPECT_TRUE(app->busy());
    EXPECT_TRUE(controls_enabled(false));
    note_text();
    wait_until_idle();
    after_pause = nullptr;
    note_text();

    // Not one report per file: what the second unpacking thread writes while
    // a slowed report is told comes in the next one, together.
    EXPECT_GE(reports.load(), 6);
    EXPECT_EQ(answered, reports.load()) << "the window did not answer while the engine worked";
    EXPECT_TRUE(seen_disabled);
    EXPECT_TRUE(seen_progress);
    EXPECT_TRUE(controls_enabled(true));
    EXPECT_FALSE(child<QWidget>(app::widget_names::progress_box).isVisible());
    // In order, from the start to 100 %.
    ASSERT_GE(values.size(), 5u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The phases as the label showed them, unpacking with its files.
    QStringList phases;
    for (const QString& text : texts) {
        const QString phase = text.section(u' ', 0, 0);
        if (phases.isEmpty() || phases.back() != phase) {
            phases << phase;
        }
    }
    EXPECT_EQ(phases, (QStringList{u"检查压缩包"_s, u"备份"_s, u"解压"_s, u"写入"_s, u"完成"_s}))
        << texts.join(u" | ").toStdString();
    EXPECT_TRUE(texts.join(u'\n').contains(u"/15 个文件"_s)) << texts.join(u" | ").toStdString();

    const ScriptedDialogs::Call done = only_call();
    EXPECT_EQ(done.kind, Kind::info);
    EXPECT_EQ(done.title, u"安装成功"_s);
    EXPECT_EQ(done.offer, u"撤销本次操作"_s);
    EXPECT_TRUE(fs::exists(temp / "target/Tarnwick/data/file11.txt"));
}

// A close while the engine works is held: asked, then carried out once the
// operation has ended whole; "no" keeps the window, and the operation too.
TEST_F(Work, CloseDuringWorkAsksAndWaitsForTheEnd) {
    write_plugin_zip(temp / "p.zip", 12);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing after the end" : "staying open");
        const fs::path target = temp / (close ? "closed" : "kept");
        open_window(slowed(30ms));
        type_into(zip_entry(), qpath(temp / "p.zip"));
        type_into(target_entry(), qpath(target));
        dialogs->answer_next_question(close);
        QTest::mouseClick(&child<QPushButton>(app::widget_names::install_button), Qt::LeftButton);
        ASSERT_TRUE(app->busy());
        EXPECT_FALSE(root->close()) << "the window closed in the middle of the operation";
        EXPECT_TRUE(root->isVisible());
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls.front().title, u"操作进行中"_s);
        EXPECT_TRUE(app->busy()) << "the question stopped the operation";
        if (close) {
            // Once answered yes, a second close asks nothing more.
            EXPECT_FALSE(root->close());
        }
        wait_until_idle();
        // The install ran to its end either way.
        EXPECT_TRUE(fs::exists(target / "Tarnwick/data/file11.txt"));
        EXPECT_NE(read_bytes(target / "init.py").find("Tarnwick"), std::string::npos);
        EXPECT_EQ(root->isVisible(), !close);
        if (close) {
            // Closed without the completion box.
            EXPECT_EQ(dialogs->calls.size(), 1u);
        } else {
            ASSERT_EQ(dialogs->calls.size(), 2u);
            EXPECT_EQ(dialogs->calls.back().title, u"安装成功"_s);
        }
        dialogs->calls.clear();
    }
}

// A failure is still told when the user chose to close meanwhile.
TEST_F(Work, CloseDuringAFailingInstallShowsTheFailureThenCloses) {
    write_bytes(temp / "target-is-a-file", "x");
    write_plugin_zip(temp / "p.zip", 4);
    open_window(slowed(30ms));
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(temp / "target-is-a-file"));
    dialogs->answer_next_question(true);
    QTest::mouseClick(&child<QPushButton>(app::widget_names::install_button), Qt::LeftButton);
    EXPECT_FALSE(root->close());
    wait_until_idle();
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls.back().kind, Kind::error);
    EXPECT_EQ(dialogs->calls.back().title, u"安装失败"_s);
    EXPECT_FALSE(root->isVisible());
    EXPECT_EQ(read_bytes(temp / "target-is-a-file"), "x");
    dialogs->calls.clear();
}

// ---- Drops ------------------------------------------------------------------

class Drops : public ActionsFixture {
  protected:
    // Drags `urls` over the window and drops them at the middle of `where`,
    // through the window's own dispatch, as the system delivers a drop.
    bool drop_on(const QWidget& where, const QList<QUrl>& urls, const QString& text = {}) {
        QMimeData data;
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
        if (!text.isEmpty()) {
            data.setText(text);
        }
        const QPointF at =
            where.mapTo(root.get(), QPointF(where.width() / 2.0, where.height() / 2.0));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root->windowHandle(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(root->windowHandle(), &drop);
        // A refusal is shown once the drop is over.
        QApplication::processEvents();
        return enter.isAccepted() && drop.isAccepted();
    }
};

TEST_F(Drops, AZipAnywhereFillsTheArchiveAFolderOnTheTargetFillsTheTarget) {
    fs::create_directories(temp / "drops/folder");
    write_plugin_zip(temp / "drops/Plug In.ZIP");
    write_bytes(temp / "drops/notes.txt", "text");
    write_bytes(temp / "drops/second.zip", "PK");
    open_window();
    const QString target_before = app->target_text.get();
    const QUrl zip = QUrl::fromLocalFile(qpath(temp / "drops/Plug In.ZIP"));
    const QUrl folder = QUrl::fromLocalFile(qpath(temp / "drops/folder"));
    const QUrl txt = QUrl::fromLocalFile(qpath(temp / "drops/notes.txt"));
    const QUrl second = QUrl::fromLocalFile(qpath(temp / "drops/second.zip"));
    const QUrl missing = QUrl::fromLocalFile(qpath(temp / "drops/missing.zip"));
    const QString refused =
        u"请拖入一个插件压缩包（.zip 文件），或把一个文件夹拖到“目标 .nuke”一栏。"_s;

    struct Case {
        const char* label;
        const char* where;
        QList<QUrl> urls;
        QString text;
        QString zip_after;     // empty: unchanged
        QString target_after;  // empty: unchanged
        bool refused;
    };
    const QString zip_shown = QDir::toNativeSeparators(qpath(temp / "drops/Plug In.ZIP"));
    const QString folder_shown = QDir::toNativeSeparators(qpath(temp / "drops/folder"));
    const Case cases[] = {
        {"a zip on the header", app::widget_names::header_card, {zip}, {}, zip_shown, {}, false},
        {"a zip on the target entry",
         app::widget_names::target_entry,
         {zip},
         {},
         zip_shown,
         {},
         false},
        {"a folder on the target entry",
         app::widget_names::target_entry,
         {folder},
         {},
         {},
         folder_shown,
         false},
        {"a folder on the target's browse button",
         app::widget_names::target_browse_button,
         {folder},
         {},
         {},
         folder_shown,
         false},
        {"a folder on the archive entry", app::widget_names::zip_entry, {folder}, {}, {}, {}, true},
        {"a text file", app::widget_names::zip_entry, {txt}, {}, {}, {}, true},
        {"two archives", app::widget_names::zip_entry, {zip, second}, {}, {}, {}, true},
        {"an archive that is not there", app::widget_names::zip_entry, {missing}, {}, {}, {}, true},
        {"a web address",
         app::widget_names::zip_entry,
         {QUrl(u"https://example.com/a.zip"_s)},
         {},
         {},
         {},
         true},
        {"plain text", app::widget_names::target_entry, {}, u"/some/folder"_s, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app->zip_text.set(u"before.zip"_s);
        app->target_text.set(target_before);
        drop_on(child<QWidget>(c.where), c.urls, c.text);
        EXPECT_EQ(zip_entry().text(), c.zip_after.isEmpty() ? u"before.zip"_s : c.zip_after);
        EXPECT_EQ(target_entry().text(), c.target_after.isEmpty() ? target_before : c.target_after);
        if (c.refused) {
            const ScriptedDialogs::Call call = only_call();
            EXPECT_EQ(call.kind, Kind::error);
            EXPECT_EQ(call.title, u"无法使用拖入的内容"_s);
            EXPECT_EQ(call.text, refused);
        } else {
            EXPECT_TRUE(dialogs->calls.empty());
        }
    }
    // Nothing ran: no target folder was made.
    EXPECT_FALSE(fs::exists(home() / ".nuke"));
}

TEST_F(Drops, NothingIsTakenWhileTheEngineWorks) {
    write_plugin_zip(temp / "p.zip", 8);
    write_plugin_zip(temp / "other.zip");
    app::WindowEnvironment env = environment();
    env.on_engine_report = [](const OperationProgress&) { std::this_thread::sleep_for(30ms); };
    open_window(std::move(env));
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(temp / "target"));
    QTest::mouseClick(&child<QPushButton>(app::widget_names::install_button), Qt::LeftButton);
    ASSERT_TRUE(app->busy());
    EXPECT_FALSE(drop_on(child<QWidget>(app::widget_names::header_card),
                         {QUrl::fromLocalFile(qpath(temp / "other.zip"))}));
    EXPECT_EQ(zip_entry().text(), qpath(temp / "p.zip"));
    wait_until_idle();
    EXPECT_EQ(only_call().title, u"安装成功"_s);
}

// ---- Undo ---------------------------------------------------------------------

class Undo : public ActionsFixture {};

TEST_F(Undo, TheInstallDoneBoxUndoesTheInstall) {
    write_plugin_zip(temp / "p.zip", 2);
    const fs::path target = temp / "target";
    fs::create_directories(target / "Tarnwick");
    write_bytes(target / "init.py", "print('mine')\n");
    write_bytes(target / "Tarnwick/old.py", "old");
    const Tree before = snapshot(target);
    open_window();
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(target));

    // Pressed at once, in the second of the install's own backup.
    dialogs->answer_next_offer(true);
    dialogs->answer_next_question(true);
    click(app::widget_names::install_button);

    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[0].title, u"安装成功"_s);
    EXPECT_EQ(dialogs->calls[0].offer, u"撤销本次操作"_s);
    EXPECT_EQ(dialogs->calls[1].kind, Kind::question);
    EXPECT_EQ(dialogs->calls[1].title, u"确认撤销"_s);
    EXPECT_TRUE(
        dialogs->calls[1].text.startsWith(u"将把目标 .nuke 目录恢复到本次操作之前的状态："_s));
    EXPECT_EQ(dialogs->calls[2].kind, Kind::info);
    EXPECT_EQ(dialogs->calls[2].title, u"撤销完成"_s);
    EXPECT_TRUE(dialogs->calls[2].text.endsWith(u"请重新启动 Nuke。"_s));
    for (const auto& call : dialogs->calls) {
        EXPECT_FALSE(call.busy_cursor) << call.title;
    }
    dialogs->calls.clear();
    Tree after = snapshot(target);
    std::erase_if(after,
                  [](const auto& e) { return e.first.starts_with(".twk_installer_backups"); });
    Tree expected = before;
    EXPECT_EQ(after, expected);
}

TEST_F(Undo, TheUninstallDoneBoxUndoesTheUninstall) {
    write_plugin_zip(temp / "p.zip", 2);
    const fs::path target = temp / "target";
    install_from_zip(temp / "p.zip", target);
    write_bytes(target / "init.py", read_bytes(target / "init.py") + "print('mine')\n");
    const Tree before = snapshot(target);
    open_window();
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(target));
    dialogs->answer_next_question(true);
    dialogs->answer_next_offer(true);
    dialogs->answer_next_question(true);
    click(app::widget_names::uninstall_button);

    ASSERT_EQ(dialogs->calls.size(), 4u);
    EXPECT_EQ(dialogs->calls[1].title, u"卸载完成"_s);
    EXPECT_EQ(dialogs->calls[1].offer, u"撤销本次操作"_s);
    // The text stays as it was.
    EXPECT_TRUE(dialogs->calls[1].text.endsWith(u"如需恢复，可从备份目录中手动找回对应文件。"_s));
    EXPECT_EQ(dialogs->calls[3].title, u"撤销完成"_s);
    dialogs->calls.clear();
    Tree after = snapshot(target);
    std::erase_if(after,
                  [](const auto& e) { return e.first.starts_with(".twk_installer_backups"); });
    Tree expected = before;
    std::erase_if(expected,
                  [](const auto& e) { return e.first.starts_with(".twk_installer_backups"); });
    EXPECT_EQ(after, expected);
}

// "No" to the question, or 确定 in the box, leaves the operation done; a
// failing restore shows its own text.
TEST_F(Undo, DeclinedOrFailedUndoLeavesTheOperationDone) {
    write_plugin_zip(temp / "p.zip", 2);
    const fs::path target = temp / "target";
    open_window();
    type_into(zip_entry(), qpath(temp / "p.zip"));
    type_into(target_entry(), qpath(target));

    dialogs->answer_next_offer(true);
    dialogs->answer_next_question(false);
    click(app::widget_names::install_button);
    ASSERT_EQ(dialogs->calls.size(), 2u);
    dialogs->calls.clear();
    EXPECT_TRUE(fs::exists(target / "Tarnwick/menu.py"));

    // The backup gone before the undo: the engine's refusal, nothing changed.
    dialogs->answer_next_offer(true);
    dialogs->answer_next_question(true, [&] { fs::remove_all(target / ".twk_installer_backups"); });
    click(app::widget_names::install_button);
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[2].kind, Kind::error);
    EXPECT_EQ(dialogs->calls[2].title, u"撤销失败"_s);
    EXPECT_FALSE(dialogs->calls[2].text.isEmpty());
    dialogs->calls.clear();
    EXPECT_TRUE(fs::exists(target / "Tarnwick/menu.py"));
}

}  // namespace
}  // namespace twk::test
