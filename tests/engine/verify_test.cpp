// The installed plug-in folder against the record its install kept: files
// missing, changed and added since, the record that applies after uninstalls,
// failed installs and restores, and installs that kept none.
#include "core/verify.h"

#include "core/files/backup_manifest.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/restore.h"
#include "core/status.h"
#include "engine_fixture.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The two archives hold the same five file names under one folder name and differ only in the
// contents of version.txt and icons/tool.png. A record of one version applied to the other
// therefore shows up as changed files, never as missing or added ones.
class Verify : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        v1 = version("v1.zip", "Tarnwick", "v1");
        // The markers differ in length as well as in bytes: 2 for "v1", 9 for "v2-longer".
        v2 = version("v2.zip", "Tarnwick", "v2-longer");
    }

    // The marker is the whole content of version.txt, so a test can read back which version a
    // target holds. With the three files of plugin_files this makes five, the ones listed as
    // missing when the whole folder is deleted.
    fs::path version(const std::string& zip, const std::string& folder, const std::string& marker) {
        std::vector<ZipItem> items = plugin_files(folder);
        items.push_back(zip_file(folder + "/version.txt", marker));
        items.push_back(zip_file(folder + "/icons/tool.png", "png of " + marker));
        // A folder entry without files: it belongs to the installed tree but is expected in none
        // of the difference lists, which name files only.
        items.push_back(zip_folder(folder + "/empty/"));
        return archive(zip, items);
    }

    fs::path v1;
    fs::path v2;
};

// An install as an earlier version left it: a manifest without a record.
void forget_record(const fs::path& backup_dir) {
    // Both traces of the record go, the file and the manifest's key. The rest of the manifest
    // stays, in its old key order thanks to ordered_json, so the backup itself can still be listed
    // and restored.
    fs::remove(backup_dir / "installed.json");
    const fs::path manifest = backup_dir / "manifest.json";
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_bytes(manifest));
    document.erase("record");
    write_bytes(manifest, document.dump(2));
}

// Each case installs v1 into a target of its own, alters it, and compares the verification with
// the expected lists. Paths in the lists are relative to the plug-in folder, with forward slashes
// on every platform. "v9" in place of "v1" keeps the size at 2 bytes, so that case passes only if
// contents are compared, not just sizes.
TEST_F(Verify, TellsWhatWasMissingChangedOrAddedSinceTheInstall) {
    const struct {
        const char* title;
        std::function<void(const fs::path&)> after_install;  // `t` holds v1 installed
        InstallState state;
        Paths missing;
        Paths changed;
        Paths added;
    } cases[] = {
        {"unchanged", [](const fs::path&) {}, InstallState::matches, {}, {}, {}},
        {"a file edited to the same size",
         [](const fs::path& t) { write_bytes(t / "Tarnwick/version.txt", "v9"); },
         InstallState::modified,
         {},
         {"version.txt"},
         {}},
        {"a file edited to another size",
         [](const fs::path& t) { write_bytes(t / "Tarnwick/icons/tool.png", "x"); },
         InstallState::modified,
         {},
         {"icons/tool.png"},
         {}},
        {"a file deleted",
         [](const fs::path& t) { fs::remove(t / "Tarnwick/menu.py"); },
         InstallState::modified,
         {"menu.py"},
         {},
         {}},
        {"a file and a folder added, an empty folder left alone",
         [](const fs::path& t) {
             // user.py is written first but expected second: the added files come sorted by path.
             write_text(t / "Tarnwick/user.py", "mine");
             write_text(t / "Tarnwick/gizmos/g.gizmo", "mine");
             fs::create_directories(t / "Tarnwick/more/empty");
         },
         InstallState::modified,
         {},
         {},
         {"gizmos/g.gizmo", "user.py"}},
        {"the whole folder gone",
         [](const fs::path& t) { fs::remove_all(t / "Tarnwick"); },
         InstallState::modified,
         {"__init__.py", "icons/tool.png", "init.py", "menu.py", "version.txt"},
         {},
         {}},
        {"installed by a version that kept no record",
         [](const fs::path& t) {
             // The target has had a single operation, so its newest backup is the one of this
             // install. The file added next must not be reported, since without a record there is
             // nothing to compare it with.
             forget_record(newest_backup_entry(t).folder);
             write_text(t / "Tarnwick/user.py", "mine");
         },
         InstallState::no_record,
         {},
         {},
         {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new folder per case, target0 to target6, keeps the backups and records of one case out
        // of the next.
        const fs::path t = scratch / ("target" + std::to_string(n++));
        const InstallResult installed = install_from_zip(v1, t);
        c.after_install(t);
        // Taken after the case's own edits, so that any difference found below comes from
        // verify_target.
        const Tree before = snapshot(t);

        const TargetVerification verification = verify_target(t);

        EXPECT_EQ(snapshot(t), before) << "verifying changes nothing";
        // Fatal on purpose, as front() of an empty list is undefined. It also holds where the
        // whole folder is gone: the plug-in is still reported, with all its files missing.
        ASSERT_EQ(verification.plugins.size(), 1u);
        const PluginVerification& plugin = verification.plugins.front();
        EXPECT_EQ(plugin.package_dir_name, "Tarnwick");
        EXPECT_EQ(plugin.state, c.state);
        EXPECT_EQ(plugin.missing, c.missing);
        EXPECT_EQ(plugin.changed, c.changed);
        EXPECT_EQ(plugin.added, c.added);
        // A plug-in without a record does not count as a mismatch; only a modified one makes this
        // false.
        EXPECT_EQ(verification.all_match, c.state != InstallState::modified);
        // The record is identified by the name of the backup folder its install made.
        EXPECT_EQ(plugin.record_id, c.state == InstallState::no_record
                                        ? std::nullopt
                                        : std::optional(installed.backup_dir.filename().string()));

        // --status says the same per plug-in.
        const TargetStatus status = read_status(t);
        ASSERT_EQ(status.blocks.size(), 1u);
        // The two reports part in one case: with the folder gone, verify_target says modified,
        // while the status leaves since_install empty and its message does not speak of changes.
        const bool present = fs::is_directory(t / "Tarnwick");
        EXPECT_EQ(status.blocks.front().since_install,
                  present ? std::optional(c.state) : std::nullopt);
        // Compares two truths, so the phrase must be there for a modified plug-in and absent for
        // every other.
        EXPECT_EQ(status.message.find("安装后有改动") != std::string::npos,
                  present && c.state == InstallState::modified)
            << status.message;
    }
}

// An archive made where letter case tells folders apart can spell the
// plug-in folder two ways; a case-blind file system (Windows) unpacks both
// into the one folder, and the record holds every file that landed there, so
// that --verify finds nothing added.
TEST_F(Verify, APlugInFolderSpelledTwoWaysIsRecordedAsItLanded) {
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    items.push_back(zip_file("tarnwick/extra.py", "extra"));
    items.push_back(zip_file("TARNWICK/icons/tool.png", "png"));
    const fs::path t = scratch / "target";
    install_from_zip(archive("two-spellings.zip", items), t);

#ifdef _WIN32
    const bool case_blind = true;
#else
    const bool case_blind = false;
#endif
    // Where case counts, the two other spellings are separate folders and neither file lands in
    // Tarnwick. The expectations below are the same either way.
    EXPECT_EQ(fs::exists(t / "Tarnwick/extra.py"), case_blind);
    EXPECT_EQ(fs::exists(t / "Tarnwick/icons/tool.png"), case_blind);
    const TargetVerification verification = verify_target(t);
    ASSERT_EQ(verification.plugins.size(), 1u);
    const PluginVerification& plugin = verification.plugins.front();
    EXPECT_EQ(plugin.state, InstallState::matches);
    EXPECT_EQ(plugin.added, Paths());
    EXPECT_EQ(plugin.missing, Paths());
}

TEST_F(Verify, TheMessageListsEachPlugInAndEachDifference) {
    const fs::path t = scratch / "target";
    install_from_zip(v1, t);
    install_from_zip(version("other.zip", "OtherTool", "o"), t);
    fs::remove(t / "Tarnwick/menu.py");
    write_bytes(t / "Tarnwick/version.txt", "v9");
    write_text(t / "Tarnwick/user.py", "mine");
    // The old text is read in full before the write replaces the file. The appended block makes
    // ByHand a listed plug-in although no install ever recorded it.
    write_text(t / "init.py", read_bytes(t / "init.py") + "\n" + build_init_block("ByHand"));
    write_text(t / "ByHand/__init__.py", "# mine\n");

    const TargetVerification verification = verify_target(t);

    EXPECT_FALSE(verification.all_match);
    EXPECT_EQ(verification.message,
              "插件 Tarnwick 安装后有改动：" + shown(t / "Tarnwick") +
                  "\n  缺少：menu.py\n  改动：version.txt\n  新增：user.py"
                  "\n插件 OtherTool 与安装时一致：" +
                  shown(t / "OtherTool") +
                  "\n插件 ByHand 没有安装记录（由早期版本安装，或不是由安装器安装）：" +
                  shown(t / "ByHand"));
    // A target that does not exist is no error: nothing is listed, all_match is true, and the
    // folder is not created by looking.
    EXPECT_EQ(verify_target(scratch / "empty").message,
              "没有已安装的插件：" + shown(scratch / "empty/init.py"));
    EXPECT_TRUE(verify_target(scratch / "empty").all_match);
    EXPECT_FALSE(fs::exists(scratch / "empty"));
}

// The record that applies is the one of the install the folder's state comes
// from, also after the operations that followed it.
TEST_F(Verify, TheRecordFollowsTheStateThroughUninstallsRestoresAndFailedInstalls) {
    // Bytes that fail their checksum stop the unpacking, after the backup.
    ZipItem damaged_item = zip_file("Tarnwick/data.bin", "UNIQUEPAYLOAD-0123456789");
    // Stored without compression, the payload stands in the archive byte for byte, where
    // patch_bytes can find it. The replacement has the same 24 characters, so sizes and offsets
    // still hold and only the checksum fails.
    damaged_item.deflate = false;
    std::vector<ZipItem> damaged_items = plugin_files("Tarnwick");
    damaged_items.push_back(damaged_item);
    const fs::path damaged = archive("damaged.zip", damaged_items);
    patch_bytes(damaged, "UNIQUEPAYLOAD-0123456789", "UNIQUEPAYLOAD-9876543210");
    const struct {
        const char* title;
        std::function<void(const fs::path&)> operations;
        InstallState state;
        // Left empty where version.txt is not looked at.
        std::string version;  // of the record that applies
    } cases[] = {
        {"v1, then v2",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             install_from_zip(v2, t);
         },
         InstallState::matches, "v2-longer"},
        {"v1, v2, then the v2 install undone",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             install_from_zip(v2, t);
             restore_backup(t);
         },
         InstallState::matches, "v1"},
        {"v1, v2, undone, and the undo undone",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             install_from_zip(v2, t);
             restore_backup(t);
             // Without an id the restore takes the newest backup, which is now the one the first
             // restore made of the v2 state; hence v2 returns.
             restore_backup(t);
         },
         InstallState::matches, "v2-longer"},
        {"v1, uninstalled, and the uninstall undone",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             uninstall_plugin(t);
             restore_backup(t);
         },
         InstallState::matches, "v1"},
        {"v1, then another plug-in installed and undone",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             install_from_zip(version("other.zip", "OtherTool", "o"), t);
             // Undoing the second install also leaves one plug-in listed, as the check after the
             // cases requires.
             restore_backup(t);
         },
         InstallState::matches, "v1"},
        {"v1, then an install that stopped before placing the folder",
         [&](const fs::path& t) {
             install_from_zip(v1, t);
             EXPECT_NE(failure_text([&] { install_from_zip(damaged, t); }), "");
             // The failed install left a backup too, and it is the newer of the two. The record
             // must still be the one of the v1 install, whose files are in place.
             EXPECT_EQ(list_backup_entries(t).size(), 2u);
         },
         InstallState::matches, "v1"},
        {"v1 by a version without records, then v2 undone",
         [&](const fs::path& t) {
             // Only v1 loses its record. Once v2 is undone, the record of v2 must not be applied
             // to the v1 files, so the state is no_record rather than modified.
             forget_record(install_from_zip(v1, t).backup_dir);
             install_from_zip(v2, t);
             restore_backup(t);
         },
         InstallState::no_record, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path t = scratch / ("target" + std::to_string(n++));
        c.operations(t);
        const TargetVerification verification = verify_target(t);
        ASSERT_EQ(verification.plugins.size(), 1u);
        EXPECT_EQ(verification.plugins.front().state, c.state);
        if (!c.version.empty()) {
            EXPECT_EQ(read_bytes(t / "Tarnwick/version.txt"), c.version);
        }
    }
}

}  // namespace
}  // namespace twk::test
