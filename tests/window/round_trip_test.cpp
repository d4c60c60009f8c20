// The sample plug-in installed and uninstalled through the window, as a user
// would: archive found beside the program, target typed, buttons pressed.
#include "actions_fixture.h"
#include "backup_check.h"
#include "core/constants.h"

#include <gtest/gtest.h>

#include <string>

namespace twk::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// The path after "备份目录：" in a completion text.
fs::path backup_dir_in(const QString& text) {
    // The path is the rest of the first line that starts with the label. The label is five UTF-16
    // units long, so mid(5) on "备份目录：/t/b" gives "/t/b". A label further along a line does not
    // count.
    const QString label = u"备份目录："_s;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(label)) {
            return fs::path(line.mid(label.size()).toStdString());
        }
    }
    // ADD_FAILURE marks the test failed without returning, so it can stand in a function that
    // returns a value, where an ASSERT would not compile. The caller goes on with an empty path.
    ADD_FAILURE() << "no backup folder in: " << text;
    return {};
}

bool holds(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class RoundTrip : public ActionsFixture {};

TEST_F(RoundTrip, SamplePluginInstalledThenUninstalledThroughTheWindow) {
    const fs::path sample_source = TWK_SAMPLE_SOURCE;
    // The archive has to be in place before open_window(), because the entry is expected to name
    // it as soon as the window is open.
    fs::create_directories(app_dir());
    fs::copy_file(TWK_SAMPLE_ARCHIVE, app_dir() / "Tarnwick-sample.zip");
    const fs::path target = temp / "scratch" / ".nuke";
    fs::create_directories(target);
    // These bytes are the baseline: both looks into the install's backup compare with them.
    const std::string user_init = "# my own start-up\nimport os\n";
    write_bytes(target / "init.py", user_init);

    open_window();
    EXPECT_EQ(zip_entry().text(), qpath(fs::canonical(app_dir() / "Tarnwick-sample.zip")));
    type_into(target_entry(), qpath(target));

    click(app::widget_names::install_button);

    const ScriptedDialogs::Call installed = only_call();
    ASSERT_EQ(installed.kind, Kind::info) << installed.text;
    EXPECT_EQ(installed.title, u"安装成功");
    EXPECT_TRUE(
        installed.text.startsWith(u"安装完成。\n插件目录："_s + qpath(target / "Tarnwick")));
    EXPECT_TRUE(installed.text.endsWith(u"\n\n请重新启动 Nuke。"_s));
    EXPECT_EQ(snapshot(target / "Tarnwick"), snapshot(sample_source));
    // Kept whole, since the uninstall's backup must later hold exactly these bytes.
    const std::string init_installed = read_bytes(target / "init.py");
    EXPECT_TRUE(holds(init_installed, "import os"));
    EXPECT_TRUE(holds(init_installed, INIT_BLOCK_START));
    EXPECT_TRUE(holds(init_installed, INIT_BLOCK_END));
    EXPECT_TRUE(holds(init_installed, "nuke.pluginAddPath('./Tarnwick')"));
    // Nothing was installed before: the backup holds the user's init.py only.
    const fs::path install_backup = backup_dir_in(installed.text);
    EXPECT_EQ(install_backup.parent_path(), target / ".twk_installer_backups");
    // A copy that can be changed: the two records are taken out by name, so the last comparison is
    // exact and one extra file in the backup fails it.
    Tree saved = snapshot(install_backup);
    EXPECT_EQ(manifest_summary(install_backup / "manifest.json"),
              "install Tarnwick; init.py: init.py.bak; plug-in folder: none");
    saved.erase("manifest.json");
    // With the record of what the install placed, which --verify reads.
    EXPECT_EQ(saved.erase("installed.json"), 1u);
    EXPECT_EQ(saved, (Tree{{"init.py.bak", user_init}}));

    // The answer is set before the press, as the question comes up while the press is being
    // handled.
    dialogs->answer_next_question(true);
    press_space_on(app::widget_names::uninstall_button);

    // The question and the completion; the install's message is no longer in the list. The
    // assertion also guards front() below against an empty list.
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls.front().kind, Kind::question);
    EXPECT_TRUE(
        dialogs->calls.front().text.startsWith(u"将从目标 .nuke 目录中卸载插件：Tarnwick\n"_s));
    // With the question removed, the completion is the single call left for only_call().
    dialogs->calls.erase(dialogs->calls.begin());
    const ScriptedDialogs::Call uninstalled = only_call();
    ASSERT_EQ(uninstalled.kind, Kind::info) << uninstalled.text;
    EXPECT_EQ(uninstalled.title, u"卸载完成");
    EXPECT_TRUE(uninstalled.text.startsWith(u"Tarnwick 卸载完成。\n\n插件目录："_s +
                                            qpath(target / "Tarnwick")));

    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    const std::string init_after = read_bytes(target / "init.py");
    EXPECT_TRUE(holds(init_after, "import os"));
    EXPECT_FALSE(holds(init_after, INIT_BLOCK_START));
    EXPECT_FALSE(holds(init_after, INIT_BLOCK_END));
    // Shorter than the line looked for after the install, so a leftover call with another path or
    // quoting fails too.
    EXPECT_FALSE(holds(init_after, "pluginAddPath"));
    // The uninstall's backup, a folder of its own, keeps the installed
    // plug-in and init.py.
    const fs::path uninstall_backup = backup_dir_in(uninstalled.text);
    EXPECT_NE(uninstall_backup, install_backup);
    EXPECT_EQ(snapshot(uninstall_backup / "Tarnwick"), snapshot(sample_source));
    EXPECT_EQ(read_bytes(uninstall_backup / "init.py.bak"), init_installed);
    // Read again after the uninstall: the first backup must still hold the init.py from before the
    // install, not the one with the block.
    EXPECT_EQ(read_bytes(install_backup / "init.py.bak"), user_init);
}

}  // namespace
}  // namespace twk::test
