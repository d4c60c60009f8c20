// Dry runs against the real runs that follow them: nothing on disk changes
// (the target and the temporary folder, times and modes included), the
// report says what the real run then does, and a check that fails in the
// real run fails in the dry run with the same text.
#include "core/files/backup_manifest.h"
#include "core/files/paths.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/plans.h"
#include "core/restore.h"
#include "engine_fixture.h"
#include "undo_support.h"

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Overlapping matches count too, because the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The target as far as the reports speak of it, seen from outside the engine.
struct Seen {
    bool target = false;
    bool plugin = false;
    Tree plugin_tree;
    bool init = false;
    // Stays empty when there is no init.py, so it has to be read together with `init`, which tells
    // a missing file from an empty one.
    std::string init_bytes;
    std::size_t own_blocks = 0;  // marked blocks that register the plug-in
    std::size_t legacy_blocks = 0;
    std::set<std::string> backup_names;  // in the folder the plan names
};

// `name` is the plug-in the operation works on: an uninstall without a name
// takes the first one init.py registers.
Seen look_at(const fs::path& t, const std::string& name, const fs::path& backup_dir) {
    Seen seen;
    seen.target = fs::exists(t);
    seen.plugin = fs::exists(t / name);
    seen.plugin_tree = snapshot(t / name);
    seen.init = fs::exists(t / "init.py");
    if (seen.init) {
        seen.init_bytes = read_bytes(t / "init.py");
        // Its own, and those that register it by a longer path.
        for (const std::string& path : {name, "plugins/" + name}) {
            // The block's last character is left out of the search, so a block still counts when
            // the text differs or ends at that point.
            const std::string block = build_init_block(path);
            seen.own_blocks += count_of(seen.init_bytes, block.substr(0, block.size() - 1));
        }
        // The unmarked text is counted wherever it occurs, and the marked blocks are then taken
        // off: two hits with one marked block leave one legacy block. The result matters only for
        // legacy_block_removed, which also requires that there was no marked block before.
        seen.legacy_blocks = count_of(seen.init_bytes, build_legacy_block(name)) - seen.own_blocks;
    }
    // An empty path is not a directory, so a caller that has no backup folder yet passes {} and
    // gets no names.
    if (fs::is_directory(backup_dir)) {
        for (const auto& entry : fs::directory_iterator(backup_dir)) {
            seen.backup_names.insert(entry.path().filename().string());
        }
    }
    return seen;
}

// Holds the announced change against what was seen before and after the real run. `restored_from`
// matters only for `restored`; the other cases compare the two looks with each other.
void expect_folder_change(FolderChange change, const Seen& before, const Seen& after,
                          const Tree& restored_from) {
    switch (change) {
        case FolderChange::created:
            EXPECT_TRUE(!before.plugin && after.plugin);
            break;
        case FolderChange::replaced:
            EXPECT_TRUE(before.plugin && after.plugin);
            // A replacement has to show in the contents, so a scenario must start from a folder
            // that differs from the version being installed. Installing the same version twice
            // would fail here.
            EXPECT_NE(before.plugin_tree, after.plugin_tree);
            break;
        case FolderChange::removed:
            EXPECT_TRUE(before.plugin && !after.plugin);
            break;
        case FolderChange::absent:
            EXPECT_TRUE(!before.plugin && !after.plugin);
            break;
        case FolderChange::restored:
            EXPECT_EQ(after.plugin_tree, restored_from);
            break;
        case FolderChange::unchanged:
            EXPECT_EQ(after.plugin, before.plugin);
            EXPECT_EQ(after.plugin_tree, before.plugin_tree);
            break;
    }
}

// Does for init.py what expect_folder_change does for the plug-in folder. Block counts are
// compared instead of whole texts, except where the file must stay as it was or match a backup.
void expect_init_change(InitChange change, const Seen& before, const Seen& after,
                        const std::string& restored_from) {
    switch (change) {
        case InitChange::created:
            // Exactly one block is required, so a block written twice into the new file would
            // fail.
            EXPECT_TRUE(!before.init && after.own_blocks == 1);
            break;
        case InitChange::block_added:
            EXPECT_TRUE(before.init && before.own_blocks == 0 && after.own_blocks == 1);
            break;
        case InitChange::block_replaced:
            // Several earlier blocks may collapse into one, and a block that registers
            // plugins/Tarnwick counts as one of them.
            EXPECT_TRUE(before.own_blocks >= 1 && after.own_blocks == 1);
            break;
        case InitChange::block_removed:
            // The file itself must survive the removal of its block; a vanished init.py is the
            // separate case `removed`.
            EXPECT_TRUE(before.own_blocks >= 1 && after.init && after.own_blocks == 0);
            break;
        case InitChange::legacy_block_removed:
            EXPECT_TRUE(before.own_blocks == 0 && before.legacy_blocks >= 1 && after.init &&
                        after.legacy_blocks == 0);
            break;
        case InitChange::unchanged:
            EXPECT_EQ(after.init, before.init);
            EXPECT_EQ(after.init_bytes, before.init_bytes);
            break;
        case InitChange::absent:
            EXPECT_TRUE(!before.init && !after.init);
            break;
        case InitChange::restored:
            EXPECT_EQ(after.init_bytes, restored_from);
            break;
        case InitChange::removed:
            EXPECT_TRUE(before.init && !after.init);
            break;
    }
}

// The names the plan says its backup adds to the backup folder.
std::set<std::string> planned_names(const PlannedBackup& backup, const std::string& name) {
    std::set<std::string> names;
    if (backup.init_py_copy) {
        // Without a planned copy of init.py no name is added, so an unannounced copy in the real
        // backup makes the comparison fail.
        names.insert(*backup.init_py_copy);
    }
    if (backup.plugin_dir_copied) {
        names.insert(name);
    }
    // Expected in the backup of each operation, even when there was neither an init.py nor a
    // plug-in folder to copy.
    names.insert("manifest.json");
    return names;
}

std::set<std::string> backup_folder_names(const fs::path& t) {
    std::set<std::string> names;
    // A target without backups, or one that does not exist, gives an empty set.
    if (fs::is_directory(t / ".twk_installer_backups")) {
        for (const auto& entry : fs::directory_iterator(t / ".twk_installer_backups")) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// Set difference in one direction: names found in `after` but not in `before`. With {a} before and
// {a, b} after the result is {b}; names that are only in `before` do not show.
std::set<std::string> added(const std::set<std::string>& before,
                            const std::set<std::string>& after) {
    std::set<std::string> names;
    for (const std::string& name : after) {
        if (before.count(name) == 0) {
            names.insert(name);
        }
    }
    return names;
}

// What a dry run planned, in one form for every action.
struct Planned {
    // The actions fill this struct by position, so the order of the members must match their
    // braces. `records_install` comes last with a default, which lets uninstall and restore leave
    // it out.
    std::string name;
    bool target_created;
    FolderChange plugin;
    InitChange init;
    PlannedBackup backup;
    std::optional<fs::path> plugin_source;
    std::optional<fs::path> init_source;
    // Empty for installs and uninstalls, as in Made, so one comparison of the two serves the three
    // actions.
    std::string restored_id;
    bool records_install = false;  // an install keeps the record of what it placed
};

// What the real run made.
struct Made {
    fs::path backup_dir;
    std::string backup_id;
    std::string restored_id;
};

// One operation in its two forms. Both functions get the same target path, the dry one first.
struct Action {
    const char* title;
    std::function<Planned(const fs::path&)> dry;
    std::function<Made(const fs::path&)> real;
};

// `prepare` receives a path that does not exist yet and may leave it so, which is how a missing
// target is tested.
struct Scenario {
    const char* title;
    std::function<void(const fs::path&)> prepare;
};

// The marker v0 differs from the v1 and v2 in the archives, so a replaced folder cannot compare
// equal to this one. The block of another plug-in stands before its own, so init.py holds text
// that is not the plug-in's.
void older_version(const fs::path& t) {
    write_text(t / "Tarnwick/__init__.py", "# old\n");
    write_text(t / "Tarnwick/version.txt", "v0");
    write_bytes(t / "init.py",
                "# mine\n\n" + build_init_block("Other") + "\n" + build_init_block("Tarnwick"));
}

std::string last_id(const fs::path& backup_dir) {
    // The folder must hold at least one entry, since back() on an empty list is undefined. The
    // callers pass the folder of an operation that has just succeeded.
    return backup_folder_entries(backup_dir).back().id;
}

// Runs each scenario twice on one target: the dry run, which must leave no trace, then the real
// run, whose effect is held against the plan. The two archives differ in their marker, so that one
// can be installed over the other with a visible change.
class DryRun : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        v1 = version("v1.zip", "v1");
        v2 = version("v2.zip", "v2");
    }

    fs::path version(const std::string& name, const std::string& marker) {
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        // The marker is the content that tells two versions apart; the remaining entries are built
        // the same way for both.
        items.push_back(zip_file("Tarnwick/version.txt", marker));
        // Lies outside the plug-in folder, so it must not count towards the room needed for
        // unpacking.
        items.push_back(zip_file("docs/readme.txt", "outside the plug-in"));
        return archive(name, items);
    }

    // The dry run on a target that `prepare` filled, then the real run at
    // once, as a script runs them.
    void dry_then_real(const Scenario& scenario, const Action& action) {
        SCOPED_TRACE(std::string(action.title) + ", " + scenario.title);
        // A fresh folder for each run, so that backups made by one scenario cannot be picked up by
        // the next.
        const fs::path t = scratch / ("target" + std::to_string(targets++));
        scenario.prepare(t);
        const bool existed = fs::exists(t);
        // Times are part of the snapshot, so a dry run that rewrites a file with the same bytes is
        // noticed as well.
        const Tree target_before = snapshot_with_times(t);
        const Tree temporary_before = snapshot_with_times(tmp);

        const Planned plan = action.dry(t);

        EXPECT_EQ(fs::exists(t), existed);
        EXPECT_EQ(snapshot_with_times(t), target_before);
        EXPECT_EQ(snapshot_with_times(tmp), temporary_before);

        // The plan names the backup folder without creating it.
        EXPECT_FALSE(fs::exists(plan.backup.backup_dir));
        EXPECT_EQ(plan.backup.id, plan.backup.backup_dir.filename().string());
        // Taken after the dry run and before the real one, so that the preparation's own backups
        // are not counted as new.
        const std::set<std::string> folders_before = backup_folder_names(t);
        const Seen before = look_at(t, plan.name, {});
        // The backup is read before the real run, so the result is compared with what the backup
        // held at planning time. Without a source the tree stays empty and is not used, unless the
        // plan claims `restored`.
        const Tree restored_tree = plan.plugin_source ? snapshot(*plan.plugin_source) : Tree();
        const std::string restored_init =
            plan.init_source ? read_bytes(*plan.init_source) : std::string();

        const Made made = action.real(t);

        // A folder of its own: the one planned, or, when the clock has
        // moved on to the next second meanwhile, the first of that second.
        EXPECT_EQ(added(folders_before, backup_folder_names(t)),
                  std::set<std::string>{made.backup_id});
        // Only the last path component may differ from the plan, and the id check that follows
        // limits how.
        EXPECT_EQ(made.backup_dir.parent_path(), plan.backup.backup_dir.parent_path());
        if (made.backup_id != plan.backup.id) {
            // The first 15 characters are date and time, as in 20200101_000000, with 8 + 1 + 6
            // characters. The width is fixed, so text order is time order, and 20200101_000001
            // counts as later. The planned id is cut as well because it may be longer than that.
            EXPECT_GT(made.backup_id.substr(0, 15), plan.backup.id.substr(0, 15));
            EXPECT_EQ(made.backup_id.size(), 15u);
        }
        const Seen after = look_at(t, plan.name, made.backup_dir);
        // Must hold in both directions: a created target that was not announced fails, and so does
        // an announced one that already existed.
        EXPECT_EQ(plan.target_created, !before.target && after.target);
        expect_folder_change(plan.plugin, before, after, restored_tree);
        expect_init_change(plan.init, before, after, restored_init);
        std::set<std::string> expected_names = planned_names(plan.backup, plan.name);
        // The record belongs to the install and not to the planned backup, so it is added here and
        // not in planned_names.
        if (plan.records_install) {
            expected_names.insert("installed.json");
        }
        EXPECT_EQ(after.backup_names, expected_names);
        EXPECT_EQ(made.restored_id, plan.restored_id);
        // The real run must also have cleared away its temporary files.
        EXPECT_TRUE(leftovers().empty());
    }

    fs::path v1;
    fs::path v2;
    // Numbers the targets within one test, giving target0, target1 and so on.
    int targets = 0;
};

// Each of the six scenarios is prepared anew for both actions, which makes twelve pairs of runs.
// An action therefore never sees what the other left behind.
TEST_F(DryRun, InstallAndUninstallChangeNothingAndSayWhatTheRealRunThenDoes) {
    const Scenario scenarios[] = {
        {"no target folder", [](const fs::path&) {}},
        {"the user's init.py only",
         [](const fs::path& t) { write_text(t / "init.py", "import os\n"); }},
        {"an older version beside another plug-in's block", older_version},
        {"the unmarked block of an early installer",
         [](const fs::path& t) {
             write_text(t / "init.py", "# mine\n\n" + build_legacy_block("Tarnwick"));
             write_text(t / "Tarnwick/__init__.py", "# old\n");
         }},
        {"right after an install",
         [&](const fs::path& t) {
             write_text(t / "init.py", "import os\n");
             // Installs v1, while the action under test installs v2, so the folder really changes.
             // It also leaves a backup in the target, made perhaps within the same second as the
             // one being planned.
             install_from_zip(v1, t);
         }},
        {"a block that registers a longer path than its name",
         [](const fs::path& t) {
             // look_at counts this longer path as the plug-in's own block, so the plan has to
             // announce a replacement or a removal and not a second block.
             write_text(t / "init.py", "import os\n\n" + build_init_block("plugins/Tarnwick"));
             write_text(t / "Tarnwick/__init__.py", "# installed by hand\n");
         }},
    };
    const Action actions[] = {
        {"install",
         [&](const fs::path& t) {
             const InstallPlan plan = plan_install(v2, t);
             return Planned{plan.inspection.package_dir_name,
                            plan.target_created,
                            plan.plugin_change,
                            plan.init_change,
                            plan.backup,
                            std::nullopt,
                            std::nullopt,
                            "",
                            true};
         },
         [&](const fs::path& t) {
             const InstallResult result = install_from_zip(v2, t);
             // The backup's id is read back from its folder, so the test compares what is on disk
             // with the plan.
             return Made{result.backup_dir, last_id(result.backup_dir), ""};
         }},
        {"uninstall",
         [](const fs::path& t) {
             // No name is given, so the plan has to find the plug-in itself, just as the real call
             // does.
             const UninstallPlan plan = plan_uninstall(t);
             return Planned{
                 plan.package_dir_name, plan.target_created, plan.plugin_change, plan.init_change,
                 plan.backup,           std::nullopt,        std::nullopt,       ""};
         },
         [](const fs::path& t) {
             const UninstallResult result = uninstall_plugin(t);
             return Made{result.backup_dir, last_id(result.backup_dir), ""};
         }},
    };
    for (const Action& action : actions) {
        for (const Scenario& scenario : scenarios) {
            dry_then_real(scenario, action);
        }
    }
}

// Both runs are called without a backup id and must choose the same one. The scenarios vary what
// the target's backups hold: the state before an install, an uninstall or a restore, or files laid
// down by hand.
TEST_F(DryRun, RestoreChangesNothingAndSaysWhatTheRealRunThenDoes) {
    const Scenario scenarios[] = {
        {"after an install into a fresh target",
         [&](const fs::path& t) { install_from_zip(v1, t); }},
        {"after an install over an older version",
         [&](const fs::path& t) {
             older_version(t);
             install_from_zip(v1, t);
         }},
        {"after an uninstall",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             uninstall_plugin(t);
         }},
        {"after a restore",
         [&](const fs::path& t) {
             older_version(t);
             install_from_zip(v1, t);
             // This restore makes a backup of its own, which is then a candidate for the restore
             // under test.
             restore_backup(t);
         }},
        {"a backup of an earlier version",
         [](const fs::path& t) {
             older_version(t);
             // Written by hand with a copy of init.py and a plug-in folder but no manifest.json,
             // so the plan has to work from the files alone.
             write_text(t / ".twk_installer_backups/20200101_000000/init.py.bak", "old\n");
             write_text(t / ".twk_installer_backups/20200101_000000/Tarnwick/a.py", "a");
         }},
        {"a backup of an earlier version with two operations in one second",
         [](const fs::path& t) {
             older_version(t);
             const fs::path folder = t / ".twk_installer_backups/20200101_000000";
             write_text(folder / "init.py.bak", "old\n");
             // The two copies differ in content, old against older, so comparing the restored
             // bytes shows whether plan and real run picked the same one.
             write_text(folder / "init.py.1.bak", "older\n");
             write_text(folder / "Tarnwick/a.py", "a");
         }},
        {"after another plug-in's uninstall",
         [&](const fs::path& t) {
             write_text(t / "init.py", "import os\n");
             install_from_zip(v1, t);
             install_from_zip(archive("other.zip", plugin_files("OtherTool")), t);
             // Puts the block of OtherTool first, because an uninstall without a name takes the
             // first plug-in registered. The backup to restore is then not about Tarnwick, and the
             // plan has to name the right plug-in.
             write_text(t / "init.py", "import os\n\n" + build_init_block("OtherTool") + "\n" +
                                           build_init_block("Tarnwick"));
             uninstall_plugin(t);
         }},
        {"right after the install it undoes",
         [&](const fs::path& t) {
             write_text(t / "init.py", "import os\n");
             install_from_zip(v1, t);
         }},
    };
    const Action restore = {
        "restore",
        [](const fs::path& t) {
            const RestorePlan plan = plan_restore(t, std::nullopt);
            // `target_created` is fixed to false: the backup to restore lies inside the target, so
            // the target must already exist.
            return Planned{plan.package_dir_name, false,         plan.plugin_change,
                           plan.init_change,      plan.backup,   plan.plugin_source,
                           plan.init_source,      plan.source.id};
        },
        [](const fs::path& t) {
            const RestoreResult result = restore_backup(t);
            return Made{result.backup_dir, result.backup_id, result.restored.id};
        }};
    for (const Scenario& scenario : scenarios) {
        dry_then_real(scenario, restore);
    }
}

TEST_F(DryRun, TheReportListsEachChangeThePathsAndTheRoom) {
    const fs::path t = scratch / "target";
    older_version(t);
    const InstallPlan plan = plan_install(v2, t);
    // Sizes and the backup path are taken from the plan, since free space and the clock vary
    // between runs. This checks wording, order and paths; the needed amounts are checked as
    // numbers further down.
    const std::string lines[] = {
        "安装演练通过，未做任何更改。",
        "压缩包：" + fs::canonical(v2).string(),
        "将替换插件目录：" + shown(t / "Tarnwick"),
        "将替换 init.py 中的注册块：" + shown(t / "init.py"),
        "将先备份到：" + plan.backup.backup_dir.string(),
        "所需空间约 " + size_text(plan.space.at(0).required) + "，可用 " +
            size_text(plan.space.at(0).available) + "：" + t.string(),
        "临时文件夹所需空间约 " + size_text(plan.space.at(1).required) + "，可用 " +
            size_text(plan.space.at(1).available) + "：" + tmp.string(),
    };
    std::string expected;
    for (const std::string& line : lines) {
        // Joins with line breaks between the lines only, so the message must not end in one.
        expected += (expected.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(plan.message, expected);
    // The old folder and init.py are backed up, the plug-in folder unpacked
    // (docs/ stays in the archive): files take whole units of 4 KiB.
    EXPECT_EQ(plan.backup.size, 2 * 4096u /* files */ + 4096u /* folder */ + 4096u /* init.py */ +
                                    4096u /* manifest */);
    // Index 1 is the temporary folder and index 0 the target. Unpacking needs 4 * 4096 + 4096 =
    // 20480 bytes; counting docs/readme.txt would give more.
    EXPECT_EQ(plan.space.at(1).required, 4 * 4096u /* files */ + 4096u /* folder */);
    // SHA-256 has 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(plan.archive_sha256.size(), 64u);

    // The target does not exist and no plug-in is named, yet the plan succeeds and speaks of
    // Tarnwick.
    const UninstallPlan removal = plan_uninstall(scratch / "fresh");
    EXPECT_EQ(removal.message,
              "卸载演练通过，未做任何更改。\n将创建目标文件夹：" + shown(scratch / "fresh") +
                  "\n插件目录不存在，无需移除：" + shown(scratch / "fresh/Tarnwick") +
                  "\ninit.py 不存在，无需清理：" + shown(scratch / "fresh/init.py") +
                  "\n将先备份到：" + removal.backup.backup_dir.string() + "\n所需空间约 " +
                  size_text(removal.space.at(0).required) + "，可用 " +
                  size_text(removal.space.at(0).available) + "：" + shown(scratch / "fresh"));
    EXPECT_FALSE(fs::exists(scratch / "fresh"));
}

// A backup id that no test target holds.
constexpr std::string_view MISSING_BACKUP = "20000101_000000";

// The text up to the first path in brackets: the real run names its random
// temporary folder where the dry run, which makes none, names the entry.
std::string before_paths(const std::string& text) {
    // Without " [" find gives npos, and substr then returns the whole text, so messages without a
    // path are compared in full.
    return text.substr(0, text.find(" ["));
}

TEST_F(DryRun, ACheckThatStopsTheRealRunStopsTheDryRunWithTheSameText) {
    ZipItem damaged = zip_file("Tarnwick/data.bin", "UNIQUEPAYLOAD-0123456789");
    // Stored uncompressed, so the payload stands literally in the archive and patch_bytes can find
    // it.
    damaged.deflate = false;
    std::vector<ZipItem> damaged_items = plugin_files("Tarnwick");
    damaged_items.push_back(damaged);
    const fs::path damaged_zip = archive("damaged.zip", damaged_items);
    // The replacement has the same 24 characters in length, so offsets and sizes in the archive
    // stay valid and only the checksum no longer fits.
    patch_bytes(damaged_zip, "UNIQUEPAYLOAD-0123456789", "UNIQUEPAYLOAD-9876543210");
    // Too large to be read whole: streamed by both runs.
    ZipItem large = zip_file("Tarnwick/large.bin", "LARGEPAYLOAD" + std::string(1 << 20, 'x'));
    large.deflate = false;
    std::vector<ZipItem> large_items = plugin_files("Tarnwick");
    large_items.push_back(large);
    const fs::path damaged_large_zip = archive("damaged-large.zip", large_items);
    patch_bytes(damaged_large_zip, "LARGEPAYLOAD", "LARGEPAYLOAX");
    std::vector<ZipItem> clash = plugin_files("Tarnwick");
    clash.push_back(zip_file("Tarnwick/x", "a file"));
    // x would have to be a file and a folder at once, which shows only when the entries are put
    // together.
    clash.push_back(zip_file("Tarnwick/x/y", "and a folder"));
    const fs::path clash_zip = archive("clash.zip", clash);
    const fs::path flat_zip = archive("flat.zip", plugin_files(""));
    std::vector<ZipItem> long_name = plugin_files("Tarnwick");
    // 300 letters and ".py" make one component of 303 characters, more than the 255 that common
    // file systems allow.
    long_name.push_back(zip_file("Tarnwick/" + std::string(300, 'n') + ".py", "too long"));
    const fs::path long_name_zip = archive("long-name.zip", long_name);
    const fs::path missing_zip = scratch / "archives/missing.zip";

    // Returns the dry run first and the real run second. The path is captured by value because
    // both functions outlive the parameter.
    const auto install = [](const fs::path& zip) {
        return std::pair<std::function<void(const fs::path&)>,
                         std::function<void(const fs::path&)>>{
            [zip](const fs::path& t) { plan_install(zip, t); },
            [zip](const fs::path& t) { install_from_zip(zip, t); }};
    };
    const std::pair<std::function<void(const fs::path&)>, std::function<void(const fs::path&)>>
        uninstall{[](const fs::path&t) { plan_uninstall(t); },
                  [](const fs::path&t) { uninstall_plugin(t); }},
        restore{[](const fs::path&t) { plan_restore(t, std::string(MISSING_BACKUP)); },
                [](const fs::path&t) { restore_backup(t, std::string(MISSING_BACKUP)); }},
        uninstall_named{[](const fs::path&t) { plan_uninstall(t, std::string("Tarnwick")); },
                        [](const fs::path&t) { uninstall_plugin(t, std::string("Tarnwick")); }},
        restore_newest{[](const fs::path&t) { plan_restore(t, std::nullopt); },
                       [](const fs::path&t) { restore_backup(t); }};
    // Whatever the operation, a folder where init.py belongs stops it before
    // its backup is named: the text cannot depend on the second it ran in.
    const auto folder_for_init_py = [](const fs::path& t) {
        fs::create_directories(t / "init.py");
        write_text(t / "Tarnwick/__init__.py", "# old\n");
    };
    const auto backed_up_then_folder_for_init_py = [this](const fs::path& t) {
        // A restore needs a backup to choose, so an install makes one before init.py is swapped
        // for a folder; otherwise the run could stop for lack of a backup.
        older_version(t);
        install_from_zip(v1, t);
        fs::remove(t / "init.py");
        fs::create_directories(t / "init.py");
    };
    const struct {
        const char* title;
        std::function<void(const fs::path&)> prepare;
        std::pair<std::function<void(const fs::path&)>, std::function<void(const fs::path&)>> runs;
        bool paths_differ;
    } cases[] = {
        {"an archive that is not there", older_version, install(missing_zip), false},
        {"an archive without a plug-in folder", older_version, install(flat_zip), false},
        {"an entry whose bytes fail their checksum", older_version, install(damaged_zip), false},
        {"a large entry whose bytes fail their checksum", older_version, install(damaged_large_zip),
         false},
        {"a file and a folder at one path", older_version, install(clash_zip), true},
        {"a target that is a file", [](const fs::path& t) { write_text(t, "a file"); }, install(v1),
         false},
        {"a folder in place of init.py, installing", folder_for_init_py, install(v1), false},
        {"a folder in place of init.py, uninstalling", folder_for_init_py, uninstall, false},
        {"a folder in place of init.py, uninstalling by name", folder_for_init_py, uninstall_named,
         false},
        {"a folder in place of init.py, restoring", backed_up_then_folder_for_init_py,
         restore_newest, false},
        {"a backup that is not there", older_version, restore, false},
        {"a name longer than the file system takes", older_version, install(long_name_zip), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The target's folder is watched too: the target may be a file.
        const fs::path around = scratch / ("failing" + std::to_string(n++));
        const fs::path t = around / "target";
        // Creates only the parent; `prepare` decides whether the target becomes a folder or a
        // file.
        fs::create_directories(around);
        c.prepare(t);
        const Tree target_before = snapshot_with_times(around);
        const Tree temporary_before = snapshot_with_times(tmp);

        const std::string dry = failure_text([&] { c.runs.first(t); });

        // Checked before the real run starts, because that one may change the target before it
        // fails.
        EXPECT_EQ(snapshot_with_times(around), target_before);
        EXPECT_EQ(snapshot_with_times(tmp), temporary_before);
        const std::string real = failure_text([&] { c.runs.second(t); });
        // Rules out two empty texts comparing equal: if neither run failed, the comparison below
        // would pass without testing anything.
        EXPECT_NE(real, "");
        // A text naming the backup it was about to make would name a second
        // of the clock; only the one asked for may appear.
        const std::regex stamp(R"(\d{8}_\d{6})");
        for (auto named = std::sregex_iterator(real.begin(), real.end(), stamp);
             named != std::sregex_iterator(); ++named) {
            EXPECT_EQ(named->str(), MISSING_BACKUP) << real;
        }
        // For entries that clash the bracketed paths differ between the runs, so just the text
        // before them is compared; both texts are printed on a mismatch.
        if (c.paths_differ) {
            EXPECT_EQ(before_paths(dry), before_paths(real)) << dry << "\n" << real;
        } else {
            EXPECT_EQ(dry, real);
        }
    }
}

// A read-only init.py stops every operation (where the system refuses the
// user): the dry run says so before anything, the real run at its end.
TEST_F(DryRun, AnInitPyThatMayNotBeWrittenStopsBothRuns) {
    // The body runs as an unprivileged user, who has to reach the scratch folder, the temporary
    // folder and the archives; without this, an unrelated refusal could come first.
    fs::permissions(scratch.path(), fs::perms::all);
    fs::permissions(tmp, fs::perms::all);
    fs::permissions(scratch / "archives", fs::perms::all);
    const fs::path t = scratch / "target";
    // The body returns its findings as one text, which is checked outside. It holds the two
    // dry-run failures, then whether the target changed, then the failure of the real install,
    // each on its own line.
    const std::optional<std::string> report = run_bound_by_read_only([&] {
        older_version(t);
        // Read-only for owner, group and others, while the folder around it keeps its mode.
        fs::permissions(t / "init.py", fs::perms(0444));
        const Tree before = snapshot_with_times(t);
        std::string texts = failure_text([&] { plan_install(v2, t); }) + "\n" +
                            failure_text([&] { plan_uninstall(t); }) + "\n";
        // Compared before the real install, so the verdict covers the two dry runs alone.
        texts += snapshot_with_times(t) == before ? "unchanged\n" : "changed\n";
        texts += failure_text([&] { install_from_zip(v2, t); });
        return texts;
    });
    ASSERT_TRUE(report.has_value()) << "cannot run as an unprivileged user";
    const std::string refused =
        "filesystem error: cannot open file for writing: " + access_denied_text() + " [" +
        shown(t / "init.py") + "]";
    // The same refusal is expected three times, so both dry runs must give the very text of the
    // real install.
    EXPECT_EQ(*report, refused + "\n" + refused + "\nunchanged\n" + refused);
}

}  // namespace
}  // namespace twk::test
