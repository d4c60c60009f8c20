// Restoring backups on a real file system, operations run as fast as a script
// runs them: every operation undone and the undo undone, backups that are
// missing, damaged or of another plug-in, and backups of earlier versions.
#include "core/restore.h"

#include "core/files/backup_manifest.h"
#include "core/files/paths.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "engine_fixture.h"
#include "file_times.h"
#include "undo_support.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fraction of a second makes a restore that keeps only whole seconds fail the comparison. It
// is a multiple of 100 ns, so file systems that count in such ticks can hold it exactly.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    set_file_times(path, seconds_ns(seconds), seconds_ns(seconds) + 123456700, false);
}

// The target as a restore must bring it back: everything but the backups,
// with times and modes.
Tree state_of(const fs::path& target) {
    Tree tree = snapshot_with_times(target);
    // Every operation, a restore included, adds a backup folder, so two states could not be equal
    // with the backups left in. Searching backwards from position 0 is a prefix test, which drops
    // the folder itself and all it holds.
    std::erase_if(
        tree, [](const auto& item) { return item.first.rfind(".twk_installer_backups", 0) == 0; });
    return tree;
}

// Supplies the starting points the tests share: archives that differ by a marker, and a hand-made
// older installation. Targets are made under the fixture's scratch folder, where leftovers() can
// then be asked whether an operation left anything behind.
class Restore : public EngineTest {
  protected:
    fs::path plugin_zip(const std::string& name, const std::string& marker,
                        const std::string& folder = "Tarnwick") {
        std::vector<ZipItem> items = plugin_files(folder);
        // The marker is what tells two archives of the same plug-in apart afterwards: a
        // version.txt reading "v1" or "v2" shows whose files are in place.
        items.push_back(zip_file(folder + "/version.txt", marker));
        return archive(name, items);
    }

    // An older version put there by hand, dated, with a sub-folder and a
    // read-only file, and an init.py in Latin-1 that registers it beside
    // another plug-in.
    static void older_version(const fs::path& t) {
        write_text(t / "Tarnwick/__init__.py", "# old\n");
        write_text(t / "Tarnwick/version.txt", "v0");
        write_text(t / "Tarnwick/sub/only-old.txt", "gone after an install");
        // The mode is set after the content is written, since a file without write permission
        // could not be filled afterwards.
        fs::permissions(t / "Tarnwick/version.txt", fs::perms(0444));
        // Times come after all writing in the plug-in folder, and from the inside out: files
        // first, then sub, then Tarnwick. Creating an entry changes the time of the folder holding
        // it, so an earlier date on a folder would be lost.
        set_mtime(t / "Tarnwick/__init__.py", 1'000'000'000);
        set_mtime(t / "Tarnwick/version.txt", 1'000'000'100);
        set_mtime(t / "Tarnwick/sub/only-old.txt", 1'000'000'200);
        set_mtime(t / "Tarnwick/sub", 1'000'000'300);
        set_mtime(t / "Tarnwick", 1'000'000'400);
        // A lone 0xE9 byte is not valid UTF-8, so a restore that decoded and re-encoded the text
        // would alter it. The block for Other comes first and Tarnwick's second, an order that
        // error messages in a later test repeat.
        write_bytes(t / "init.py", "# caf\xe9\n\n" + build_init_block("Other") + "\n" +
                                       build_init_block("Tarnwick"));
        fs::permissions(t / "init.py", fs::perms(0640));
        set_mtime(t / "init.py", 1'100'000'000);
    }

    // The id of the backup the last operation made.
    static std::string last_backup(const fs::path& t) { return newest_backup_entry(t).id; }
};

// Each case records the state before and after an operation, then restores twice. The first
// restore must give the earlier state and the second, aimed at the backup the first one made, the
// later state. Bytes, times and modes all count, as state_of includes them.
TEST_F(Restore, EveryOperationUndoneAndTheUndoUndoneGiveTheStatesBackByteForByte) {
    const fs::path v1 = plugin_zip("v1.zip", "v1");
    const fs::path v2 = plugin_zip("v2.zip", "v2");
    const struct {
        const char* title;
        // Builds the starting state and may run operations of its own; their backups are then
        // already there when the tested operation runs.
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> operation;
    } cases[] = {
        {"install into a target that does not exist", [](const fs::path&) {},
         [&](const fs::path& t) { install_from_zip(v2, t); }},
        {"install beside the user's own init.py",
         [](const fs::path& t) {
             write_text(t / "init.py", "import os\n");
             fs::permissions(t / "init.py", fs::perms(0604));
             set_mtime(t / "init.py", 1'200'000'000);
         },
         [&](const fs::path& t) { install_from_zip(v2, t); }},
        {"install over an older version", older_version,
         [&](const fs::path& t) { install_from_zip(v2, t); }},
        {"uninstall an installed plug-in",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             // Puts a line ending in CRLF before the generated text, so the file is no longer
             // purely what the installer wrote, and normalised line endings would show up in the
             // comparison.
             write_bytes(t / "init.py", "# mine\r\n" + read_bytes(t / "init.py"));
         },
         [](const fs::path& t) { uninstall_plugin(t); }},
        {"uninstall where nothing is installed",
         [](const fs::path& t) { write_text(t / "init.py", "import os\n"); },
         [](const fs::path& t) { uninstall_plugin(t); }},
        {"restore an earlier state",
         [&](const fs::path& t) {
             // The install is here only to leave a backup behind, since the operation under test
             // is itself a restore and needs one to work from.
             older_version(t);
             install_from_zip(v2, t);
         },
         [](const fs::path& t) { restore_backup(t); }},
        {"install another plug-in beside this one",
         [&](const fs::path& t) { install_from_zip(v1, t); },
         [&](const fs::path& t) { install_from_zip(plugin_zip("tool.zip", "t", "OtherTool"), t); }},
        {"uninstall the plug-in of the first block, another one",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             write_text(t / "OtherTool/__init__.py", "# by hand\n");
             // The uninstall is given no name and goes by the first block in init.py, so OtherTool
             // has to stand before Tarnwick for it to be the one removed.
             write_bytes(t / "init.py",
                         build_init_block("OtherTool") + "\n" + read_bytes(t / "init.py"));
         },
         [](const fs::path& t) { uninstall_plugin(t); }},
        {"uninstall a plug-in registered by a longer path",
         [](const fs::path& t) {
             write_text(t / "Tarnwick/__init__.py", "# installed\n");
             // Two folders end in the same name, but init.py registers only the longer path.
             // Whichever of them the uninstall touches, the restore has to bring both back as they
             // were.
             write_text(t / "plugins/Tarnwick/__init__.py", "# by hand\n");
             write_text(t / "init.py", "import os\n\n" + build_init_block("plugins/Tarnwick"));
         },
         [](const fs::path& t) { uninstall_plugin(t); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A target of its own for each case keeps one case's backups from being the newest in the
        // next.
        const fs::path t = scratch / ("target" + std::to_string(n++));
        c.prepare(t);
        // In the first case the target does not exist yet. After the undo it does, because it
        // holds the backups, and state_of must still give the same result for both.
        const Tree before = state_of(t);
        c.operation(t);
        const Tree after = state_of(t);
        // Has to be read before the first restore, which makes a backup of its own and so becomes
        // the newest.
        const std::string operation_backup = last_backup(t);

        // Without an id the newest backup is taken, here the one the operation just made.
        const RestoreResult undone = restore_backup(t);
        EXPECT_EQ(undone.restored.id, operation_backup);
        EXPECT_EQ(state_of(t), before);

        // The id of the first restore's own backup, which holds the state after the operation,
        // turns the undo back.
        const RestoreResult redone = restore_backup(t, undone.backup_id);
        EXPECT_EQ(redone.restored.id, undone.backup_id);
        EXPECT_EQ(state_of(t), after);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(Restore, TheMessageNamesTheBackupEachChangeAndTheWayBack) {
    const fs::path t = scratch / "target";
    write_text(t / "init.py", "import os\n");
    const InstallResult installed = install_from_zip(plugin_zip("v1.zip", "v1"), t);
    // The name of the backup folder is also its id, so it can be passed to restore_backup as it
    // stands.
    const std::string stamp = installed.backup_dir.filename().string();

    const RestoreResult result = restore_backup(t, stamp);

    // No plug-in folder existed before the install, so going back to that state means removing the
    // folder rather than filling it. The init.py did exist and is put back.
    EXPECT_EQ(result.plugin_change, FolderChange::removed);
    EXPECT_EQ(result.init_change, InitChange::restored);
    EXPECT_EQ(result.backup_dir.parent_path(), t / ".twk_installer_backups");
    EXPECT_NE(result.backup_dir, installed.backup_dir);
    EXPECT_EQ(result.backup_id, result.backup_dir.filename().string());
    // The whole text is compared, so a change in wording or line order fails here. The last line
    // must carry the id of the new backup, not of the one just restored: it is the command that
    // undoes this restore.
    EXPECT_EQ(result.message, "恢复完成。\n已恢复备份 " + stamp + "（安装前的状态）：" +
                                  installed.backup_dir.string() + "\n插件：Tarnwick" +
                                  "\n插件目录已移除：" + shown(t / "Tarnwick") +
                                  "\ninit.py 已恢复：" + shown(t / "init.py") + "\n备份目录：" +
                                  result.backup_dir.string() +
                                  "\n撤销本次恢复：--restore --backup " + result.backup_id);
    // The restore's own backup holds what it replaced, with its manifest.
    const BackupManifest manifest = read_manifest(result.backup_dir / "manifest.json");
    EXPECT_EQ(manifest.operation, "restore");
    EXPECT_EQ(manifest.restored_from, stamp);
    // True although the restored state had no plug-in: the manifest describes what the restore
    // found, the installed v1, and not what it left.
    EXPECT_TRUE(manifest.plugin_dir_existed);
    EXPECT_EQ(read_bytes(result.backup_dir / "Tarnwick/version.txt"), "v1");
}

// A failed restore changes nothing: not the target, not a backup, and it
// makes none.
TEST_F(Restore, MissingDamagedOrForeignBackupsFailWithTheirReasonBeforeAnythingChanges) {
    const fs::path v1 = plugin_zip("v1.zip", "v1");
    const fs::path t = scratch / "target";
    const fs::path backups = t / ".twk_installer_backups";
    // Parses, changes and rewrites the manifest, so that everything but the altered entry stays
    // valid and the failure can be put down to that entry alone.
    const auto edit_manifest = [](const fs::path& file, const std::function<void(json&)>& change) {
        json manifest = json::parse(read_bytes(file));
        change(manifest);
        write_bytes(file, manifest.dump());
    };
    std::string stamp;  // the backup of an install over an older version
    // Both the damage and the message are functions because the stamp is known only once the loop
    // has installed; they capture it by reference and read the current one when called. The id
    // "../Tarnwick" leads to a folder that does exist, so it has to be refused for leaving the
    // backups folder, not for being missing.
    const struct {
        const char* title;
        std::function<std::string()> damage;  // gives the backup id to restore
        std::function<std::string()> message;
    } cases[] = {
        {"a stamp that does not exist", [] { return std::string("20000101_000000"); },
         [&] { return "找不到备份：" + shown(backups / "20000101_000000"); }},
        {"an operation number that the folder does not hold", [&] { return stamp + ".7"; },
         [&] { return "找不到备份：" + (backups / (stamp + ".7")).string(); }},
        {"a name that leaves the backups folder", [] { return std::string("../Tarnwick"); },
         [&] { return "找不到备份：" + shown(backups / "../Tarnwick"); }},
        {"a manifest that is no JSON",
         [&] {
             // Cut off after the first entry, as a write that broke off would leave it.
             write_bytes(backups / stamp / "manifest.json", "{\"format\": 1,");
             return stamp;
         },
         [&] { return "备份清单已损坏：" + shown(backups / stamp / "manifest.json"); }},
        {"a manifest without what it must record",
         [&] {
             edit_manifest(backups / stamp / "manifest.json",
                           [](json& m) { m.erase("plugin_dir"); });
             return stamp;
         },
         [&] { return "备份清单已损坏：" + shown(backups / stamp / "manifest.json"); }},
        {"a manifest naming a copy outside its folder",
         [&] {
             // From the backup's folder this path leads two levels up to the target's own init.py.
             // That file exists, so testing for existence would accept it; the path itself must be
             // refused.
             edit_manifest(backups / stamp / "manifest.json",
                           [](json& m) { m["init_py"]["copy"] = "../../init.py"; });
             return stamp;
         },
         [&] { return "备份清单已损坏：" + shown(backups / stamp / "manifest.json"); }},
        {"a manifest of a format this version does not know",
         [&] {
             // An unknown format is reported with the same message as a damaged manifest, not read
             // as far as it happens to fit.
             edit_manifest(backups / stamp / "manifest.json", [](json& m) { m["format"] = 2; });
             return stamp;
         },
         [&] { return "备份清单已损坏：" + shown(backups / stamp / "manifest.json"); }},
        {"the init.py copy it lists is gone",
         [&] {
             fs::remove(backups / stamp / "init.py.bak");
             return stamp;
         },
         [&] {
             return "备份已损坏，清单中列出的文件不见了：" + shown(backups / stamp / "init.py.bak");
         }},
        {"the plug-in copy it lists is gone",
         [&] {
             remove_all_entries(backups / stamp / "Tarnwick");
             return stamp;
         },
         [&] {
             return "备份已损坏，清单中列出的文件不见了：" + shown(backups / stamp / "Tarnwick");
         }},
        {"the init.py copy was altered",
         [&] {
             // The file is present under the right name, so only comparing it with what the
             // manifest recorded reveals the change.
             write_bytes(backups / stamp / "init.py.bak", "import evil\n");
             return stamp;
         },
         [&] {
             return "备份已损坏，文件与清单记录的不一致：" + shown(backups / stamp / "init.py.bak");
         }},
        {"another plug-in's backup of an earlier version, without a manifest",
         [&] {
             // With no manifest the plug-in has to be inferred from the folder held, Third, which
             // init.py does not register. Putting the old init.py back could lose the blocks of
             // Other and Tarnwick, which is why the message lists both, in the order older_version
             // wrote them.
             write_text(backups / "20010101_000000/init.py.bak", "# before Tarnwick\n");
             write_text(backups / "20010101_000000/Third/__init__.py", "# third\n");
             return std::string("20010101_000000");
         },
         [&] {
             return "备份属于另一个插件：Third\n备份目录：" + shown(backups / "20010101_000000") +
                    "\n目标文件夹注册的插件：Other、Tarnwick"
                    "\n该备份由早期版本创建，没有清单，无法判断它是哪次操作前的状态；恢复它可能让 "
                    "init.py 丢掉上面这些插件的注册块。如确需恢复，请从备份目录中手动取回文件。";
         }},
        {"a backup of an earlier version holding two plug-in folders",
         [&] {
             // Without a manifest the folders held are the only hint to the plug-in, and two of
             // them leave no way to choose, even though one is the registered Tarnwick.
             write_text(backups / "20010101_000000/Tarnwick/__init__.py", "a");
             write_text(backups / "20010101_000000/Tarnwick2/__init__.py", "b");
             return std::string("20010101_000000");
         },
         [&] {
             return "备份中有多个插件目录，无法确定要恢复哪一个：" +
                    shown(backups / "20010101_000000");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The damage of the row before must not carry over, so target and backups are built anew
        // for each row.
        remove_all_entries(t);
        older_version(t);
        stamp = install_from_zip(v1, t).backup_dir.filename().string();
        const std::string id = c.damage();
        // Taken after the damage and with the backups left in, unlike state_of: a failed restore
        // that added a backup or touched an existing one would show as a difference.
        const Tree before = snapshot_with_times(t);

        // The message is built only now because most rows put the current stamp into it.
        EXPECT_EQ(failure_text<InstallerError>([&] { restore_backup(t, id); }), c.message());
        EXPECT_EQ(snapshot_with_times(t), before);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(Restore, WithoutAnyBackupThereIsNothingToRestore) {
    const fs::path t = scratch / "target";
    write_text(t / "init.py", "import os\n");
    // Covers the whole scratch folder rather than the target, so that it would also show the
    // missing target being created by the failed restore at the end.
    const Tree before = snapshot_with_times(scratch.path());
    // An empty id counts as no id: both ask for the newest backup and fail alike when there is
    // none.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(failure_text<InstallerError>([&] { restore_backup(t, id); }),
                  "目标文件夹中没有备份：" + shown(t / ".twk_installer_backups"));
    }
    EXPECT_EQ(failure_text<InstallerError>([&] { restore_backup(scratch / "missing"); }),
              "目标文件夹中没有备份：" + shown(scratch / "missing/.twk_installer_backups"));
    EXPECT_EQ(snapshot_with_times(scratch.path()), before);
}

// Folders that earlier versions wrote hold copies only of what existed, and
// not which plug-in they were for: they put back what they hold.
TEST_F(Restore, BackupsOfEarlierVersionsPutBackWhatTheyHoldAndLeaveTheRest) {
    const std::string note =
        "\n该备份由早期版本创建，没有清单：只恢复了其中保存的文件，其余保持不变。";
    const struct {
        const char* title;
        std::vector<std::pair<std::string, std::string>> held;  // path in the folder -> bytes
        // Maps each path to its bytes, with "<folder>" standing for a directory. In the first row
        // now.py is absent, because the held plug-in folder replaces the current one and is not
        // merged into it; the init.py comes from init.py.bak, not from the numbered copy.
        Tree expected;  // init.py and the plug-in afterwards
        std::string plugin_line;
        std::string init_line;
    } cases[] = {
        {"init.py and the plug-in folder",
         {{"init.py.bak", "old init\n"}, {"init.py.1.bak", "later\n"}, {"Tarnwick/a.py", "old"}},
         {{"Tarnwick", "<folder>"}, {"Tarnwick/a.py", "old"}, {"init.py", "old init\n"}},
         "插件目录已恢复：",
         "init.py 已恢复："},
        {"only init.py: the plug-in stays",
         {{"init.py.bak", "old init\n"}},
         {{"Tarnwick", "<folder>"}, {"Tarnwick/now.py", "now"}, {"init.py", "old init\n"}},
         "插件目录未改动：",
         "init.py 已恢复："},
        {"nothing: everything stays",
         {},
         {{"Tarnwick", "<folder>"}, {"Tarnwick/now.py", "now"}, {"init.py", "current\n"}},
         "插件目录未改动：",
         "init.py 未改动："},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path t = scratch / ("target" + std::to_string(n++));
        write_text(t / "init.py", "current\n");
        write_text(t / "Tarnwick/now.py", "now");
        const fs::path folder = t / ".twk_installer_backups/20200101_120000";
        // Made explicitly because the last row holds no files, and an empty backup folder must
        // still be found and restored.
        fs::create_directories(folder);
        for (const auto& [path, bytes] : c.held) {
            write_text(folder / path, bytes);
        }

        const RestoreResult result = restore_backup(t);

        EXPECT_EQ(result.restored.id, "20200101_120000");
        // An old backup has nothing to describe it, and the result says so with an empty manifest
        // instead of an invented one.
        EXPECT_FALSE(result.manifest.has_value());
        Tree left = snapshot(t);
        std::erase_if(left, [](const auto& item) {
            return item.first.rfind(".twk_installer_backups", 0) == 0;
        });
        EXPECT_EQ(left, c.expected);
        EXPECT_EQ(result.message,
                  "恢复完成。\n已恢复备份 20200101_120000（早期版本的备份）：" + shown(folder) +
                      "\n插件：Tarnwick\n" + c.plugin_line + shown(t / "Tarnwick") + "\n" +
                      c.init_line + shown(t / "init.py") + "\n备份目录：" +
                      result.backup_dir.string() + "\n撤销本次恢复：--restore --backup " +
                      result.backup_id + note);
        // Undoing it gives the state before, as for every restore.
        restore_backup(t, result.backup_id);
        // The old backup may have held only part of the state, but the restore's own backup covers
        // both init.py and the plug-in, so its undo does not depend on what the old one contained.
        EXPECT_EQ(read_bytes(t / "init.py"), "current\n");
        EXPECT_EQ(read_bytes(t / "Tarnwick/now.py"), "now");
    }
}

// Another plug-in's operation undone: the backup's manifest says which
// plug-in it was, and that one is put back, whatever init.py registers now.
TEST_F(Restore, AnotherPlugInsBackupPutsBackThatPlugInAndSaysWhich) {
    const fs::path t = scratch / "target";
    install_from_zip(plugin_zip("v1.zip", "v1"), t);
    install_from_zip(plugin_zip("tool.zip", "t", "OtherTool"), t);
    // Installing left the order of the blocks to the installer; rewriting the file puts OtherTool
    // first, so that the uninstall without a name picks it.
    write_bytes(t / "init.py", build_init_block("OtherTool") + "\n" + build_init_block("Tarnwick"));
    const Tree before = state_of(t);
    const UninstallResult removed = uninstall_plugin(t);
    // Stops the test here if the wrong plug-in was removed, since every check below assumes that
    // it was OtherTool.
    ASSERT_EQ(removed.package_dir_name, "OtherTool");

    const RestoreResult result = restore_backup(t);

    // The uninstall took away OtherTool's block and left Tarnwick's, so a restore that chose its
    // plug-in from the current init.py would name the wrong one.
    EXPECT_EQ(result.package_dir_name, "OtherTool");
    EXPECT_EQ(result.restored.id, removed.backup_dir.filename().string());
    EXPECT_EQ(state_of(t), before);
    EXPECT_NE(result.message.find("\n插件：OtherTool\n插件目录已恢复：" + shown(t / "OtherTool")),
              std::string::npos)
        << result.message;
}

// Operations as fast as a script runs them: a folder of its own for each,
// named by the second and, after the first of a second, a number; a restore
// of any of them reads the copies of that operation and no other.
TEST_F(Restore, OperationsInOneSecondGetAFolderEachAndRestoreTheirOwnCopies) {
    const fs::path t = scratch / "target";
    const fs::path v1 = plugin_zip("v1.zip", "v1");
    const fs::path v2 = plugin_zip("v2.zip", "v2");
    write_text(t / "init.py", "import os\n");
    // Starts with the state before any operation, so states[i] is always the state that operation
    // i found, and the list stays one longer than ids.
    std::vector<Tree> states{state_of(t)};
    std::vector<std::string> ids;
    // The wrappers reduce three different result types to the backup id. Of the two restores in a
    // row, the first undoes the install of v2 and the second undoes that restore, so v2 is in
    // place when the uninstall runs.
    const std::function<std::string(const fs::path&)> operations[] = {
        [&](const fs::path& at) { return install_from_zip(v1, at).backup_dir.filename().string(); },
        [&](const fs::path& at) { return install_from_zip(v2, at).backup_dir.filename().string(); },
        [](const fs::path& at) { return restore_backup(at).backup_id; },
        [](const fs::path& at) { return restore_backup(at).backup_id; },
        [](const fs::path& at) { return uninstall_plugin(at).backup_dir.filename().string(); },
        [&](const fs::path& at) { return install_from_zip(v1, at).backup_dir.filename().string(); },
    };
    for (const auto& operation : operations) {
        ids.push_back(operation(t));
        states.push_back(state_of(t));
    }

    // Listed in the order they were made, each a folder with one manifest.
    std::vector<std::string> listed;
    for (const BackupEntry& entry : list_backup_entries(t)) {
        listed.push_back(entry.id);
        EXPECT_EQ(entry.folder.filename().string(), entry.id);
        EXPECT_EQ(entry.manifest, entry.folder / "manifest.json");
        // A second manifest in a folder would mean that two operations had shared it.
        EXPECT_EQ(snapshot(entry.folder).count("manifest.1.json"), 0u);
    }
    EXPECT_EQ(listed, ids);
    // Starts at 1 because each id is compared with the one before it.
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        // <stamp>, or <stamp>.<n> numbered from 1 within the second.
        const std::string stamp = id.substr(0, 15);
        // A stamp such as "20200101_120000" has 15 characters, so a longer id carries a dot and a
        // number. For "20200101_120000.2" the id before must end in ".1", and for ".1" it must be
        // the bare stamp, which shows that numbers are neither skipped nor reused. Where the
        // second changes between operations, the id is a bare stamp and there is nothing to
        // compare.
        if (id.size() > 15) {
            EXPECT_EQ(id[15], '.');
            const int number = std::stoi(id.substr(16));
            const std::string previous =
                number == 1 ? stamp : stamp + "." + std::to_string(number - 1);
            EXPECT_EQ(ids[i - 1], previous);
        }
    }

    // Any of them, restored now, gives the state before it.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        // Each restore starts from whatever the previous round left and adds a backup of its own.
        // The older ids must stay valid all the same, and the result must depend only on the
        // backup named.
        restore_backup(t, ids[i]);
        EXPECT_EQ(state_of(t), states[i]);
    }
}

}  // namespace
}  // namespace twk::test
