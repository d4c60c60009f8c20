// The buttons' actions end to end: keys and clicks on the window, scripted
// dialogs, the real engine on temporary folders.
#include "actions_fixture.h"
#include "backup_check.h"
#include "core/archive/inspection.h"
#include "core/operations.h"
#include "zip_builder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace twk::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// Expected whenever the archive text is empty or holds nothing but white space, ideographic and
// no-break spaces included. The tests compare the whole box text, so the closing full stop counts
// too.
const QString MISSING_ZIP = u"请先选择插件压缩包。"_s;
// The line break inside the text is part of what the box must show. An archive whose plug-in files
// lie at its top level leads here, because the plug-in has to sit in a folder.
const QString NO_PLUGIN_FOLDER =
    u"压缩包中没有找到有效插件目录。\n要求 zip 内至少存在一个目录同时包含 __init__.py、init.py、menu.py。"_s;

QString text_of(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The engine's own failure text for `operation`, to compare with what the window shows.
QString failure_of(const std::function<void()>& operation) {
    // The engine runs directly on the test's thread, without the window, so the expected text
    // follows the engine's wording and needs no copy here. The exception's bytes are read as
    // UTF-8. An exception not derived from std::exception passes through and fails the test.
    try {
        operation();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    // Reached when the operation returns normally. ADD_FAILURE marks the test as failed but does
    // not stop it, so the caller goes on with an empty string as its expected text.
    ADD_FAILURE() << "the operation did not fail";
    return {};
}

// The single backup folder of a target that has had one operation.
QString only_backup_name(const fs::path& target) {
    std::vector<std::string> names;
    // Looks at the direct entries only, files as well as folders. If the backup folder does not
    // exist, the iterator's constructor throws, so the test fails here rather than at the count
    // below.
    for (const auto& entry : fs::directory_iterator(target / ".twk_installer_backups")) {
        names.push_back(entry.path().filename().string());
    }
    // ASSERT_EQ cannot be used in a function that returns a value, so the test continues after a
    // wrong count. With none the result is empty; with several it is whichever the iterator gave
    // first, as directory order is unspecified.
    EXPECT_EQ(names.size(), 1u) << target;
    return names.empty() ? QString() : text_of(names.front());
}

// The folder inside the archive gives the plug-in its name, independently of the archive's file
// name: a Tarnwick.zip can hold "Elsewhere". The parent folder is made first, so callers can name
// a path in a folder that does not exist yet.
void write_plugin_zip(const fs::path& path, const std::string& folder = "Tarnwick") {
    fs::create_directories(path.parent_path());
    write_zip(path, plugin_files(folder));
}

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new fixture object for
// each test, so queued answers and recorded calls do not carry over from one test to the next.
class Actions : public ActionsFixture {};

// One window goes through the whole table, so each failure must also leave the window fit for the
// next attempt. Every case ends in a single error box, with both entries and the temporary folder
// as they were before the click.
TEST_F(Actions, InstallFailuresShowTheTextUnchangedAndChangeNothing) {
    const fs::path archives = temp / "archives";
    write_plugin_zip(archives / "Tarnwick.zip");
    write_zip(archives / "toplevel.zip", plugin_files(""));
    fs::create_directories(archives);
    // Both files exist, so neither case can end at the "not found" text. report.txt is turned down
    // for its extension; garbage.zip has the right one and fails later, when the engine opens it.
    write_bytes(archives / "report.txt", "not an archive");
    write_bytes(archives / "garbage.zip", "PK but not really an archive");
    // A regular file stands where the target folder should be, so the engine cannot make or fill a
    // folder there. The archive used with it is valid, which leaves the target as the cause of the
    // failure.
    const fs::path file_as_target = temp / "target-is-a-file";
    write_bytes(file_as_target, "x");
    // An installed plug-in and a user init.py that a failed install must not touch.
    const fs::path target = temp / "target";
    fs::create_directories(target / "Tarnwick");
    write_bytes(target / "Tarnwick" / "old.py", "old");
    write_bytes(target / "init.py", "print('mine')\n");
    const QString zip = qpath(archives / "Tarnwick.zip");

    struct Case {
        const char* label;
        QString zip_text;
        QString target_text;
        QString shown;
    };
    // The two failure_of calls run the engine while this table is built, before the window opens
    // and before the first snapshot. The table also fixes how paths are shown: "~/missing.zip"
    // appears with the home folder written out, a relative "missing.zip" stays relative, and
    // padding is dropped. With both texts empty, the archive is the one complained about.
    const Case cases[] = {
        {"empty archive text", u""_s, qpath(target), MISSING_ZIP},
        {"white space only", u"   "_s, qpath(target), MISSING_ZIP},
        {"ideographic and no-break spaces", u" \u3000\u00A0 "_s, qpath(target), MISSING_ZIP},
        {"empty archive, empty target", u""_s, u""_s, MISSING_ZIP},
        {"missing file", qpath(archives / "missing.zip"), qpath(target),
         u"找不到插件压缩包："_s + qpath(archives / "missing.zip")},
        {"missing file, relative to the working folder", u"missing.zip"_s, qpath(target),
         u"找不到插件压缩包：missing.zip"_s},
        {"missing file below the home folder", u"~/missing.zip"_s, qpath(target),
         u"找不到插件压缩包："_s + qpath(home() / "missing.zip")},
        {"padded missing file", u" \u3000missing.zip\u00A0"_s, qpath(target),
         u"找不到插件压缩包：missing.zip"_s},
        {"wrong extension", qpath(archives / "report.txt"), qpath(target),
         u"不是 zip 文件："_s + qpath(archives / "report.txt")},
        {"no plug-in folder below the top level", qpath(archives / "toplevel.zip"), qpath(target),
         NO_PLUGIN_FOLDER},
        {"not a ZIP archive", qpath(archives / "garbage.zip"), qpath(target),
         failure_of([&] { inspect_plugin_zip(archives / "garbage.zip"); })},
        {"target is a file", zip, qpath(file_as_target),
         failure_of([&] { install_from_zip(archives / "Tarnwick.zip", file_as_target); })},
    };

    open_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        type_into(zip_entry(), c.zip_text);
        type_into(target_entry(), c.target_text);
        // Taken for each case after typing and just before the click, so the comparison at the end
        // of the round covers this one action.
        const Tree before = snapshot(temp.path());

        click(app::widget_names::install_button);

        // Besides returning the call, only_call empties the record. Without that, the second round
        // would count two calls and fail.
        const ScriptedDialogs::Call call = only_call();
        EXPECT_EQ(call.kind, Kind::error);
        EXPECT_EQ(call.title, u"安装失败");
        EXPECT_EQ(call.text, c.shown);
        EXPECT_EQ(zip_entry().text(), c.zip_text);
        EXPECT_EQ(target_entry().text(), c.target_text);
        EXPECT_EQ(app->zip_text.get(), c.zip_text);
        EXPECT_EQ(app->target_text.get(), c.target_text);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(Actions, InstallThatFailsWhileUnpackingKeepsTheEnginesBackupAndNothingElse) {
    // The engine backs up before it unpacks; a damaged entry fails after that.
    const fs::path archive = temp / "damaged.zip";
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    items.push_back(zip_file("Tarnwick/data.bin", "UNIQUEPAYLOAD-0123456789"));
    // Stored without compression, so the payload's bytes stand in the archive as written and
    // patch_bytes can find them.
    items.back().deflate = false;
    write_zip(archive, items);
    // Both strings are 24 bytes long, so sizes and offsets in the archive stay right and it still
    // opens and lists normally. Only the entry's contents no longer fit its checksum, which shows
    // when the entry is unpacked.
    patch_bytes(archive, "UNIQUEPAYLOAD-0123456789", "UNIQUEPAYLOAD-9876543210");
    const fs::path target = temp / "target";
    fs::create_directories(target / "Tarnwick");
    write_bytes(target / "Tarnwick" / "old.py", "old");
    write_bytes(target / "init.py", "print('mine')\n");

    open_window();
    type_into(zip_entry(), qpath(archive));
    type_into(target_entry(), qpath(target));
    const Tree before = snapshot(temp.path());
    click(app::widget_names::install_button);

    const ScriptedDialogs::Call call = only_call();
    EXPECT_EQ(call.kind, Kind::error);
    EXPECT_EQ(call.title, u"安装失败");
    // The wording is left open here; the box must merely say something.
    EXPECT_FALSE(call.text.isEmpty());
    EXPECT_EQ(zip_entry().text(), qpath(archive));
    EXPECT_EQ(target_entry().text(), qpath(target));

    // Exactly the backup is new: the old plug-in and init.py stay, copied into it.
    const std::string backup = ".twk_installer_backups/" + only_backup_name(target).toStdString();
    // The expected tree starts from the one before the click and gains just the backup's entries.
    // Comparing whole trees catches a half-unpacked plug-in or a changed init.py as well as a
    // missing backup. Keys are paths below the temporary folder with forward slashes; a folder's
    // value is "<folder>", a file's value its contents.
    Tree expected = before;
    expected["target/.twk_installer_backups"] = "<folder>";
    expected["target/" + backup] = "<folder>";
    expected["target/" + backup + "/init.py.bak"] = "print('mine')\n";
    expected["target/" + backup + "/Tarnwick"] = "<folder>";
    expected["target/" + backup + "/Tarnwick/old.py"] = "old";
    const fs::path manifest = target / backup / "manifest.json";
    EXPECT_EQ(manifest_summary(manifest),
              "install Tarnwick; init.py: init.py.bak; plug-in folder: Tarnwick");
    // The manifest's meaning is checked through its summary above. Its exact bytes are then taken
    // from the disk, so that the tree comparison does not depend on them.
    expected["target/" + backup + "/manifest.json"] = read_bytes(manifest);
    EXPECT_EQ(snapshot(temp.path()), expected);
}

TEST_F(Actions, InstallFindsArchiveAndTargetAsTypedAndEndsWithTheRestartLine) {
    write_plugin_zip(temp / "archives" / "Tarnwick.zip");
    write_plugin_zip(home() / "in-home" / "Tarnwick.zip");
    // The same relative name beside the executable holds another plug-in: a
    // relative text must follow the working folder, not the program's folder.
    write_plugin_zip(work() / "rel" / "Tarnwick.zip");
    write_plugin_zip(app_dir() / "rel" / "Tarnwick.zip", "Elsewhere");
    const QString zip = qpath(temp / "archives" / "Tarnwick.zip");

    // lands_in is where the files must be on disk, shown_target how the box writes that same
    // folder. They differ for relative targets: "t4" lands in the working folder's t4 but is shown
    // as plain "t4".
    struct Case {
        const char* label;
        QString zip_text;
        QString target_text;
        fs::path lands_in;
        QString shown_target;  // empty for the working folder itself
    };
    // Each case has a target of its own, because only_backup_name expects exactly one backup in
    // it. The working folder in the last case already holds t4 from the case before, but t4's
    // backup lies inside t4 and is not counted.
    const Case cases[] = {
        {"absolute paths", zip, qpath(temp / "t1"), temp / "t1", qpath(temp / "t1")},
        {"padded with white space", u" \u3000"_s + zip + u"\u00A0\u2003"_s,
         u"\u3000"_s + qpath(temp / "t2") + u" "_s, temp / "t2", qpath(temp / "t2")},
        {"tilde for the home folder", u"~/in-home/Tarnwick.zip"_s, u"~/.nuke"_s, home() / ".nuke",
         qpath(home() / ".nuke")},
        {"relative to the working folder", u"rel/Tarnwick.zip"_s, u"t4"_s, work() / "t4", u"t4"_s},
        {"empty target: the working folder", zip, u""_s, work(), u""_s},
    };

    open_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        type_into(zip_entry(), c.zip_text);
        type_into(target_entry(), c.target_text);

        click(app::widget_names::install_button);

        const ScriptedDialogs::Call call = only_call();
        EXPECT_EQ(call.kind, Kind::info);
        EXPECT_EQ(call.title, u"安装成功");
        // The engine picks the backup's name, so it is read from the disk. shown() leaves out
        // empty parts: target "t4" gives t4, .twk_installer_backups and the name, joined by the
        // platform's separator, while an empty target starts at .twk_installer_backups with no
        // separator in front.
        const QString backup =
            shown({c.shown_target, u".twk_installer_backups"_s, only_backup_name(c.lands_in)});
        EXPECT_EQ(call.text, u"安装完成。\n插件目录："_s + shown({c.shown_target, u"Tarnwick"_s}) +
                                 u"\ninit.py："_s + shown({c.shown_target, u"init.py"_s}) +
                                 u"\n备份目录："_s + backup + u"\n\n请重新启动 Nuke。"_s);
        EXPECT_TRUE(call.text.endsWith(u"\n\n请重新启动 Nuke。"_s));
        // The box alone would not prove an installation, so a file's contents are read back from
        // the folder where the plug-in must have landed.
        EXPECT_EQ(read_bytes(c.lands_in / "Tarnwick" / "menu.py"), "print('menu')\n");
        EXPECT_TRUE(fs::is_regular_file(c.lands_in / "init.py"));
        EXPECT_EQ(zip_entry().text(), c.zip_text);
        EXPECT_EQ(target_entry().text(), c.target_text);
    }
    // This folder would be here if the relative archive text had been looked up beside the
    // executable, since that archive holds "Elsewhere".
    EXPECT_FALSE(fs::exists(work() / "t4" / "Elsewhere"));
}

TEST_F(Actions, KeyboardActivatesTheActionButtons) {
    open_window();
    // An empty archive text takes the install action to a box without needing an archive or a
    // target on disk.
    type_into(zip_entry(), u""_s);
    press_space_on(app::widget_names::install_button);
    ScriptedDialogs::Call call = only_call();
    EXPECT_EQ(call.kind, Kind::error);
    EXPECT_EQ(call.text, MISSING_ZIP);

    // The answer has to be queued before the key press, because the question opens while the
    // action runs. A "no" ends the action at the question, so only_call finds its single call.
    dialogs->answer_next_question(false);
    press_space_on(app::widget_names::uninstall_button);
    call = only_call();
    EXPECT_EQ(call.kind, Kind::question);
    EXPECT_EQ(call.title, u"确认卸载");
}

TEST_F(Actions, UninstallQuestionNamesThePluginOfTheArchiveOrTheDefault) {
    const fs::path archives = temp / "archives";
    write_plugin_zip(archives / "Plug.zip", "Plug");
    write_plugin_zip(home() / "Plug.zip", "Plug");
    write_zip(archives / "toplevel.zip", plugin_files(""));
    write_bytes(archives / "garbage.zip", "PK but not really an archive");
    write_bytes(archives / "notes.txt", "not an archive");
    // An installed plug-in that a "no" must leave alone.
    const fs::path target = temp / "target";
    // Installed through the engine itself, before the window opens, so this step leaves no call in
    // the dialogs' record.
    install_from_zip(archives / "Plug.zip", target);

    struct Case {
        const char* label;
        QString zip_text;
        QString named;
    };
    // Archive texts that make an install fail are no error here: the question falls back to
    // "Tarnwick". A readable plug-in archive gives the name of its own folder, "Plug", also when
    // its path starts with a tilde or is padded.
    const Case cases[] = {
        {"empty archive text", u""_s, u"Tarnwick"_s},
        {"white space only", u" \u3000 "_s, u"Tarnwick"_s},
        {"missing archive", qpath(archives / "missing.zip"), u"Tarnwick"_s},
        {"not a ZIP archive", qpath(archives / "garbage.zip"), u"Tarnwick"_s},
        {"wrong extension", qpath(archives / "notes.txt"), u"Tarnwick"_s},
        {"no plug-in folder", qpath(archives / "toplevel.zip"), u"Tarnwick"_s},
        {"a plug-in archive", qpath(archives / "Plug.zip"), u"Plug"_s},
        {"a plug-in archive below the home folder", u"~/Plug.zip"_s, u"Plug"_s},
        {"a plug-in archive, padded", u"\u3000"_s + qpath(archives / "Plug.zip") + u" "_s,
         u"Plug"_s},
    };

    open_window();
    type_into(target_entry(), qpath(target));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        type_into(zip_entry(), c.zip_text);
        const Tree before = snapshot(temp.path());
        // One answer for each round, queued before the click. An answer left over at the end fails
        // the test in TearDown.
        dialogs->answer_next_question(false);

        click(app::widget_names::uninstall_button);

        const ScriptedDialogs::Call call = only_call();
        EXPECT_EQ(call.kind, Kind::question);
        EXPECT_EQ(call.title, u"确认卸载");
        EXPECT_EQ(call.text, u"将从目标 .nuke 目录中卸载插件："_s + c.named +
                                 u"\n\n本次操作会：\n"
                                 u"1. 删除该插件目录\n"
                                 u"2. 清理安装程序写入到 init.py 的对应注册块\n"
                                 u"3. 自动备份当前插件目录与 init.py\n\n"
                                 u"不会影响其他已安装插件。\n\n"
                                 u"是否继续？"_s);
        EXPECT_EQ(zip_entry().text(), c.zip_text);
        EXPECT_EQ(target_entry().text(), qpath(target));
        // A "no" must come before any work of the engine: even a new backup folder would make the
        // trees differ.
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(Actions, UninstallRemovesOnlyThePluginNamedByTheArchive) {
    const fs::path archives = temp / "archives";
    write_plugin_zip(archives / "Plug.zip", "Plug");
    write_plugin_zip(archives / "Tarnwick.zip", "Tarnwick");
    const fs::path target = temp / "target";
    // Both plug-ins go into the same target, so both are registered in one init.py. That is what
    // lets the test see whether removing one disturbs the other.
    install_from_zip(archives / "Tarnwick.zip", target);
    install_from_zip(archives / "Plug.zip", target);
    const std::string init_before = read_bytes(target / "init.py");
    // Stops the test if the line is not there to begin with; otherwise its absence after the
    // uninstall would prove nothing.
    ASSERT_NE(init_before.find("pluginAddPath('./Plug')"), std::string::npos);

    open_window();
    type_into(zip_entry(), qpath(archives / "Plug.zip"));
    type_into(target_entry(), qpath(target));
    dialogs->answer_next_question(true);
    click(app::widget_names::uninstall_button);

    // A confirmed uninstall opens two boxes, the question and then the result. The check is an
    // ASSERT because the lines below use the first element and erase it.
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls.front().kind, Kind::question);
    // Drops the question, so that only_call, which expects exactly one call, returns the result
    // box.
    dialogs->calls.erase(dialogs->calls.begin());
    const ScriptedDialogs::Call call = only_call();
    EXPECT_EQ(call.kind, Kind::info);
    EXPECT_EQ(call.title, u"卸载完成");
    // Only the beginning is compared, up to the plug-in's folder.
    // UninstallWithoutThePluginReportsAllTheSame compares the complete text.
    EXPECT_TRUE(call.text.startsWith(u"Plug 卸载完成。\n\n插件目录："_s + qpath(target / "Plug")));

    EXPECT_FALSE(fs::exists(target / "Plug"));
    EXPECT_TRUE(fs::exists(target / "Tarnwick" / "__init__.py"));
    const std::string init_after = read_bytes(target / "init.py");
    EXPECT_EQ(init_after.find("pluginAddPath('./Plug')"), std::string::npos);
    // The other plug-in's line must survive, so clearing init.py as a whole would fail here.
    EXPECT_NE(init_after.find("pluginAddPath('./Tarnwick')"), std::string::npos);
    EXPECT_EQ(zip_entry().text(), qpath(archives / "Plug.zip"));
    EXPECT_EQ(target_entry().text(), qpath(target));
}

// Uninstalling a plug-in that is not there counts as success: the question is asked, a backup is
// made and the usual closing text appears.
TEST_F(Actions, UninstallWithoutThePluginReportsAllTheSame) {
    struct Case {
        const char* label;
        QString target_text;
        fs::path lands_in;
        QString shown_target;
    };
    // No target here has a Tarnwick folder or an init.py, and each is used once, so each ends up
    // with one backup. " rel-nuke " is trimmed, lands in the working folder and is shown as
    // "rel-nuke".
    const Case cases[] = {
        {"missing target folder", qpath(temp / "fresh" / ".nuke"), temp / "fresh" / ".nuke",
         qpath(temp / "fresh" / ".nuke")},
        {"tilde target", u"~/other-nuke"_s, home() / "other-nuke", qpath(home() / "other-nuke")},
        {"relative target", u" rel-nuke "_s, work() / "rel-nuke", u"rel-nuke"_s},
        {"empty target: the working folder", u""_s, work(), u""_s},
    };

    open_window();
    // Typed once, as the cases change nothing but the target. With no archive named, the plug-in
    // is the default "Tarnwick", which the closing text and the manifest must both name.
    type_into(zip_entry(), u""_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        type_into(target_entry(), c.target_text);
        dialogs->answer_next_question(true);

        click(app::widget_names::uninstall_button);

        ASSERT_EQ(dialogs->calls.size(), 2u);
        dialogs->calls.erase(dialogs->calls.begin());
        const ScriptedDialogs::Call call = only_call();
        EXPECT_EQ(call.kind, Kind::info);
        EXPECT_EQ(call.title, u"卸载完成");
        const QString backup = only_backup_name(c.lands_in);
        EXPECT_EQ(call.text, u"Tarnwick 卸载完成。\n\n插件目录："_s +
                                 shown({c.shown_target, u"Tarnwick"_s}) +
                                 u"\ninit.py 清理结果："_s + shown({c.shown_target, u"init.py"_s}) +
                                 u"\n备份目录："_s +
                                 shown({c.shown_target, u".twk_installer_backups"_s, backup}) +
                                 u"\n\n如需恢复，可从备份目录中手动找回对应文件。"_s);
        // The engine made the folder and a backup that found nothing to save,
        // nothing else.
        const fs::path made = c.lands_in / ".twk_installer_backups" / backup.toStdString();
        // The one entry is manifest.json, read just below. A copied init.py or plug-in folder
        // would raise the count.
        EXPECT_EQ(snapshot(made).size(), 1u);
        EXPECT_EQ(manifest_summary(made / "manifest.json"),
                  "uninstall Tarnwick; init.py: none; plug-in folder: none");
        // The box names the path of init.py even though there is none, and the cleaning step must
        // not create one.
        EXPECT_FALSE(fs::exists(c.lands_in / "init.py"));
        EXPECT_EQ(target_entry().text(), c.target_text);
    }
}

TEST_F(Actions, UninstallFailureShowsTheTextUnchangedAndChangesNothing) {
    const fs::path file_as_target = temp / "target-is-a-file";
    write_bytes(file_as_target, "x");
    write_plugin_zip(temp / "Tarnwick.zip");

    open_window();
    type_into(zip_entry(), qpath(temp / "Tarnwick.zip"));
    type_into(target_entry(), qpath(file_as_target));
    const Tree before = snapshot(temp.path());
    // The answer is "yes", so the failure comes from the engine's work after the question and not
    // from a cancelled action.
    dialogs->answer_next_question(true);
    click(app::widget_names::uninstall_button);

    ASSERT_EQ(dialogs->calls.size(), 2u);
    dialogs->calls.erase(dialogs->calls.begin());
    const ScriptedDialogs::Call call = only_call();
    EXPECT_EQ(call.kind, Kind::error);
    EXPECT_EQ(call.title, u"卸载失败");
    // The engine is called a second time on the same target to get its text, so that text must be
    // the same on each run. The call comes before the last snapshot, which therefore covers it
    // too.
    EXPECT_EQ(call.text, failure_of([&] { uninstall_plugin(file_as_target, "Tarnwick"); }));
    EXPECT_FALSE(call.text.isEmpty());
    EXPECT_EQ(zip_entry().text(), qpath(temp / "Tarnwick.zip"));
    EXPECT_EQ(target_entry().text(), qpath(file_as_target));
    EXPECT_EQ(snapshot(temp.path()), before);
}

TEST_F(Actions, UninstallReadsTheTargetOnlyAfterTheQuestion) {
    write_plugin_zip(temp / "Tarnwick.zip");
    const fs::path first = temp / "first";
    const fs::path second = temp / "second";
    install_from_zip(temp / "Tarnwick.zip", first);
    // Both targets start out with the plug-in installed, so the one that loses it shows which text
    // the action used.
    install_from_zip(temp / "Tarnwick.zip", second);

    open_window();
    type_into(target_entry(), qpath(first));
    // The callback belongs to the scripted answer and changes the target from first to second. It
    // holds references to this test's variables, which is fine because click() returns only after
    // the action has ended.
    dialogs->answer_next_question(true, [&] { type_into(target_entry(), qpath(second)); });
    click(app::widget_names::uninstall_button);

    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls.back().kind, Kind::info);
    // Had the target been read before the question, this folder would be gone and the second one
    // still there.
    EXPECT_TRUE(fs::exists(first / "Tarnwick"));
    EXPECT_FALSE(fs::exists(second / "Tarnwick"));
}

TEST_F(Actions, ChoosersFillTheirTextAsGivenAndCancelKeepsIt) {
    // Order matters: the filters are compared one by one, with the ZIP filter first.
    const QList<app::FileFilter> zip_filters{{u"ZIP 压缩包"_s, u"*.zip"_s},
                                             {u"所有文件"_s, u"*.*"_s}};
    // An empty answer stands for a cancelled chooser. zip_changes tells which text the button
    // belongs to, and stays true for a cancelled archive chooser although nothing changes then.
    struct Case {
        const char* label;
        const char* button;
        Kind kind;
        QString title;
        QList<app::FileFilter> filters;
        QString answer;
        bool zip_changes;  // else the target text
    };
    // Chosen paths are taken as the chooser gives them, not examined.
    const Case cases[] = {
        {"archive chosen", app::widget_names::zip_browse_button, Kind::open_file,
         u"选择插件压缩包"_s, zip_filters, u"C:/Users/me/Downloads/Tarnwick 1.0.zip"_s, true},
        {"archive cancelled", app::widget_names::zip_browse_button, Kind::open_file,
         u"选择插件压缩包"_s, zip_filters, u""_s, true},
        {"folder chosen",
         app::widget_names::target_browse_button,
         Kind::choose_folder,
         u"选择 .nuke 目标目录"_s,
         {},
         u"/nowhere/yet/.nuke"_s,
         false},
        {"folder cancelled",
         app::widget_names::target_browse_button,
         Kind::choose_folder,
         u"选择 .nuke 目标目录"_s,
         {},
         u""_s,
         false},
    };

    open_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Two different texts, typed again in every round because the round before may have
        // replaced one. A chooser that wrote to the wrong entry, or cleared it on cancel, would
        // show.
        type_into(zip_entry(), u"archive before"_s);
        type_into(target_entry(), u"target before"_s);
        const Tree before = snapshot(temp.path());
        dialogs->choose_next(c.answer);

        click(c.button);

        const ScriptedDialogs::Call call = only_call();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.title, c.title);
        // An ASSERT, because the loop below indexes the recorded filters by the expected count.
        // The folder chooser has no filters, so the loop does not run for it.
        ASSERT_EQ(call.filters.size(), c.filters.size());
        for (qsizetype i = 0; i < c.filters.size(); ++i) {
            EXPECT_EQ(call.filters[i].name, c.filters[i].name);
            EXPECT_EQ(call.filters[i].pattern, c.filters[i].pattern);
        }
        // For "folder chosen" the archive is expected to stay "archive before" and the target to
        // become "/nowhere/yet/.nuke". When the answer is empty, both keep their earlier text.
        const QString expected_zip =
            c.zip_changes && !c.answer.isEmpty() ? c.answer : u"archive before"_s;
        const QString expected_target =
            !c.zip_changes && !c.answer.isEmpty() ? c.answer : u"target before"_s;
        EXPECT_EQ(zip_entry().text(), expected_zip);
        EXPECT_EQ(app->zip_text.get(), expected_zip);
        EXPECT_EQ(target_entry().text(), expected_target);
        EXPECT_EQ(app->target_text.get(), expected_target);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST_F(Actions, ArchiveBesideTheProgramIsChosenAtStartUp) {
    struct Case {
        const char* label;
        std::vector<std::string> files;
        std::string chosen;  // empty: none
    };
    // Letters are compared by their codes, not as numbers: "Tarnwick-10.zip" comes before
    // "Tarnwick-9.zip" because '1' is below '9', and before "Tarnwick.zip" because '-' (0x2D) is
    // below '.' (0x2E). "x.zipx" does not count as an archive.
    const Case cases[] = {
        {"none", {"notes.txt", "x.zipx"}, ""},
        {"one", {"plugin.zip"}, "plugin.zip"},
        {"the plug-in's own name first",
         {"Tarnwick-2.zip", "tarnwick.ZIP", "other.zip"},
         "Tarnwick-2.zip"},
        {"names in plain text order", {"b.zip", "A.zip"}, "A.zip"},
        {"no numeric order",
         {"Tarnwick-9.zip", "Tarnwick-10.zip", "Tarnwick.zip"},
         "Tarnwick-10.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder in each round, so archives from an earlier case cannot be picked.
        TempDir folder;
        for (const std::string& name : c.files) {
            write_bytes(folder / name, "not inspected at start-up");
        }
        app::WindowEnvironment env = environment();
        // The lambda holds its own copy of the path, so it does not depend on this round's local
        // variables when the window calls it.
        env.app_base_dir = [dir = qpath(folder.path())] { return dir; };

        // The choice is made at start-up, so every case needs a newly built window.
        open_window(env);

        // The expected path is resolved with fs::canonical, which also follows symbolic links,
        // since a temporary folder may be reached through one. An empty name means that the
        // archive text must stay empty.
        const QString expected =
            c.chosen.empty() ? QString() : qpath(fs::canonical(folder / c.chosen));
        EXPECT_EQ(app->zip_text.get(), expected);
        EXPECT_EQ(zip_entry().text(), expected);
        // The target's starting text is .nuke in the home folder, whichever archive was found.
        EXPECT_EQ(target_entry().text(), qpath(home() / ".nuke"));
        EXPECT_TRUE(dialogs->calls.empty()) << "start-up shows nothing";
    }
}

}  // namespace
}  // namespace twk::test
