// The backup manifest's format, checked with Python's json module, what
// counts as damage, and how backup ids name folders and their operations.
#include "core/files/backup_manifest.h"
#include "core/installer_error.h"
#include "engine_fixture.h"

#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Leaves restored_from unset, so it is written as null. Three of the tests below build on this
// value, and they search for or expect its strings literally: a change here has to be carried into
// the Python output and the damage cases. The archive path holds Chinese characters, so the
// manifest's UTF-8 is tested too.
BackupManifest install_manifest() {
    BackupManifest manifest;
    manifest.operation = "install";
    manifest.package_dir_name = "Tarnwick";
    manifest.init_py_existed = true;
    manifest.init_py_copy = "init.py.1.bak";
    manifest.init_py_sha256 = std::string(64, 'a');
    manifest.plugin_dir_existed = true;
    manifest.archive_path = "/srv/插件/Tarnwick.zip";
    manifest.archive_sha256 = std::string(64, 'b');
    manifest.install_record = "installed.json";
    manifest.program_name = "Vellorin";
    manifest.program_version = "1.0";
    manifest.time = "2025-03-14T09:30:05";
    return manifest;
}

class Manifest : public EngineTest {};

TEST_F(Manifest, PythonReadsWhatIsWrittenAndTheEngineReadsItBack) {
    // Only the fields a restore needs are set. The rest keep their defaults and must come out as
    // False or None in Python's output below.
    BackupManifest restore;
    restore.operation = "restore";
    restore.package_dir_name = "Tarnwick";
    restore.restored_from = "20250314_093005.1";
    restore.program_name = "Vellorin";
    restore.program_version = "1.0";
    restore.time = "2025-03-14T09:30:06";
    const fs::path install_file = scratch / "install.json";
    const fs::path restore_file = scratch / "restore.json";
    write_manifest(install_file, install_manifest());
    write_manifest(restore_file, restore);

    // list(m) gives the keys in the order the file has them, because a Python dict keeps insertion
    // order. A missing key raises KeyError and text that is not JSON makes json.load raise; in
    // both cases the exit code is no longer 0.
    const std::string script =
        "import json, sys\n"
        "for name in sys.argv[1:]:\n"
        "    m = json.load(open(name, encoding='utf-8'))\n"
        "    print(list(m), m['operation'], m['plugin_name'], m['init_py'], m['plugin_dir'],\n"
        "          m['archive'], m['restored_from'], m['record'], m['program'], m['time'])\n";
    write_bytes(scratch / "read.py", script);
    ProcessRequest request;
    // The script skips its own path with sys.argv[1:], so it prints the install's line first and
    // the restore's second, as the expected text has them.
    request.arguments = {TWK_PYTHON_EXECUTABLE, tool_path(scratch / "read.py"),
                         tool_path(install_file), tool_path(restore_file)};
    const CommandResult python = run_process(request);
    EXPECT_EQ(python.exit_code, 0);
    const std::string keys =
        "['format', 'operation', 'plugin_name', 'init_py', 'plugin_dir', 'archive', "
        "'restored_from', 'record', 'program', 'time']";
    // Python shows true and null as True and None, and quotes strings only inside the nested
    // objects. The plug-in folder's copy is no field set above: 'Tarnwick' follows from
    // plugin_dir_existed and package_dir_name.
    EXPECT_EQ(python.output,
              keys + " install Tarnwick {'existed': True, 'copy': 'init.py.1.bak', 'sha256': '" +
                  std::string(64, 'a') +
                  "'} {'existed': True, 'copy': 'Tarnwick'} {'path': '/srv/插件/Tarnwick.zip', "
                  "'sha256': '" +
                  std::string(64, 'b') +
                  "'} None installed.json {'name': 'Vellorin', 'version': '1.0'} "
                  "2025-03-14T09:30:05\n" +
                  keys +
                  " restore Tarnwick {'existed': False, 'copy': None, 'sha256': None} "
                  "{'existed': False, 'copy': None} None 20250314_093005.1 None "
                  "{'name': 'Vellorin', 'version': '1.0'} 2025-03-14T09:30:06\n");

    // Comparing the JSON of both sides covers the whole manifest, but a field the writer left out
    // would be absent from both. The two checks after it look at the fields that were read.
    const BackupManifest read = read_manifest(install_file);
    EXPECT_EQ(manifest_json(read), manifest_json(install_manifest()));
    EXPECT_EQ(read.init_py_copy, "init.py.1.bak");
    EXPECT_EQ(read.install_record, "installed.json");
    // A manifest of an earlier version has no record, and is read all the same.
    std::string earlier = manifest_json(install_manifest());
    // Removes one whole line, comma and line end included, so what remains is valid JSON. This
    // depends on the writer's layout: a two-space indent, one key to a line, and a later key after
    // the record. If the key were not found, erase would throw std::out_of_range.
    earlier.erase(earlier.find("  \"record\""),
                  std::string("  \"record\": \"installed.json\",\n").size());
    // A missing record gives an empty install_record, whereas a missing time is damage in the next
    // test.
    EXPECT_EQ(parse_manifest(earlier, install_file).install_record, std::nullopt);
    EXPECT_EQ(read_manifest(restore_file).restored_from, "20250314_093005.1");
}

TEST_F(Manifest, AnythingButAConsistentManifestIsDamage) {
    const std::string good = manifest_json(install_manifest());
    // Replaces the first match only. "existed": true therefore changes init_py's entry, which
    // comes before plugin_dir's; to reach the latter, a pattern has to include its copy,
    // "Tarnwick". A pattern that is not in the text fails the check and then makes replace throw.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // After the texts that are no complete object, each case changes one thing in a good manifest,
    // so that one rule alone can refuse it. Names must be plain names, without a separator, a
    // drive or "..", and fields must agree: a copy needs existed to be true, and an existing
    // init.py needs a copy.
    const std::string cases[] = {
        "",
        "[]",
        good.substr(0, good.size() / 2),
        with("\"format\": 1", "\"format\": 2"),
        with("\"operation\": \"install\"", "\"operation\": \"erase\""),
        with("\"plugin_name\": \"Tarnwick\"", "\"plugin_name\": \"..\""),
        with("\"plugin_name\": \"Tarnwick\"", "\"plugin_name\": \"a/b\""),
        with("\"copy\": \"init.py.1.bak\"", "\"copy\": \"../init.py\""),
        with("\"copy\": \"init.py.1.bak\"", "\"copy\": \"C:init.py\""),
        with("\"copy\": \"init.py.1.bak\"", "\"copy\": null"),
        with("\"copy\": \"Tarnwick\"", "\"copy\": \"Other\""),
        with("\"record\": \"installed.json\"", "\"record\": \"../installed.json\""),
        with("\"operation\": \"install\"", "\"operation\": \"uninstall\""),
        with("\"existed\": true,\n    \"copy\": \"Tarnwick\"",
             "\"existed\": false,\n    \"copy\": \"Tarnwick\""),
        with(std::string(64, 'a'), "not a digest"),
        with("\"time\"", "\"when\""),
        with("\"existed\": true", "\"existed\": \"yes\""),
    };
    const fs::path file = scratch / "manifest.json";
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The message names the file and not the broken rule, so it is the same for every case.
        // The text is passed in directly; this file is never written.
        EXPECT_EQ(failure_text<InstallerError>([&] { parse_manifest(text, file); }),
                  "备份清单已损坏：" + file.string());
    }
    // The unchanged manifest must pass, or the refusals above would prove nothing about the
    // changes.
    EXPECT_EQ(failure_text<InstallerError>([&] { parse_manifest(good, file); }), "");
}

// Every operation gets a folder of its own: the second's stamp, then the
// stamp and a number, skipping the ids an earlier version's numbered
// manifests hold; the list runs in the order they were made.
TEST_F(Manifest, EachOperationOfASecondGetsANumberedFolderOfItsOwn) {
    const fs::path t = scratch / "target";
    const fs::path backups = t / ".twk_installer_backups";
    const std::string stamp = "20250314_093005";
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) {
        const fs::path folder = next_backup_folder(t, stamp);
        made.push_back(folder.filename().string());
        // The folder has to be there before the next round asks for a name, since taken names are
        // what moves the number on.
        fs::create_directories(folder);
        write_manifest(folder / "manifest.json", install_manifest());
        if (i == 2) {
            // An earlier version's numbered manifests in the first folder.
            write_manifest(backups / stamp / "manifest.3.json", install_manifest());
            write_manifest(backups / stamp / "manifest.4.json", install_manifest());
        }
    }
    // After three rounds the ids up to .2 are folders and .3 and .4 are manifests in the first
    // one, so the fourth round gets .5 and the twelfth .13.
    const std::vector<std::string> expected{
        stamp,        stamp + ".1", stamp + ".2",  stamp + ".5",  stamp + ".6",  stamp + ".7",
        stamp + ".8", stamp + ".9", stamp + ".10", stamp + ".11", stamp + ".12", stamp + ".13"};
    EXPECT_EQ(made, expected);
    // Another second starts again with the bare stamp.
    EXPECT_EQ(next_backup_folder(t, "20250314_093006"), backups / "20250314_093006");

    // Folders are listed by number, not as text, which would put .10 before .2.
    std::vector<std::string> listed;
    for (const BackupEntry& entry : list_backup_entries(t)) {
        listed.push_back(entry.id);
    }
    // The first folder's numbered manifests come with it.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          stamp, stamp + ".3", stamp + ".4", stamp + ".1", stamp + ".2",
                          stamp + ".5", stamp + ".6", stamp + ".7", stamp + ".8", stamp + ".9",
                          stamp + ".10", stamp + ".11", stamp + ".12", stamp + ".13"}));
    EXPECT_EQ(newest_backup_entry(t).id, stamp + ".13");
    // .4 has no folder of its own and leads to a numbered manifest in the first folder; .10 is a
    // folder with a plain manifest.json.
    EXPECT_EQ(find_backup_entry(t, stamp + ".4").manifest, backups / stamp / "manifest.4.json");
    EXPECT_EQ(find_backup_entry(t, stamp + ".10").manifest,
              backups / (stamp + ".10") / "manifest.json");

    // Made at once: never a folder that is there already.
    const fs::path created = create_backup_folder(scratch / "fresh");
    EXPECT_TRUE(fs::is_directory(created));
    EXPECT_EQ(created.parent_path(), scratch / "fresh/.twk_installer_backups");
    EXPECT_NE(create_backup_folder(scratch / "fresh"), created);
}

TEST_F(Manifest, IdsNameAFoldersFirstOperationOrANumberedOneAndTheNewestIsTheLast) {
    const fs::path t = scratch / "target";
    const fs::path backups = t / ".twk_installer_backups";
    write_text(backups / "20250314_093005/manifest.json", "{}");
    write_text(backups / "20250314_093005/manifest.1.json", "{}");
    write_text(backups / "20250101_000000/init.py.bak", "early");  // an earlier version's
    // As text this name sorts after every time stamp, so it would be the newest if names without a
    // stamp counted.
    write_text(backups / "zzz-copied-by-hand/manifest.json", "{}");
    // The latest stamp of all, but on a regular file: it must be neither found, nor listed, nor
    // taken as the newest.
    write_text(backups / "20990101_000000", "a file, not a backup");
    const struct {
        std::string id;
        std::string folder;    // "" when the id names no backup
        std::string manifest;  // "" for a folder without one
    } cases[] = {
        {"20250314_093005", "20250314_093005", "manifest.json"},
        {"20250314_093005.1", "20250314_093005", "manifest.1.json"},
        {"20250314_093005.2", "", ""},
        {"20250314_093005.01", "", ""},
        {"20250101_000000", "20250101_000000", ""},
        {"zzz-copied-by-hand", "zzz-copied-by-hand", "manifest.json"},
        {"20990101_000000", "", ""},
        {"..", "", ""},
        {"20250314_093005/..", "", ""},
        {"missing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.folder.empty()) {
            // The ids with ".." are refused although the paths they make do exist, and .01 is not
            // another spelling of .1.
            EXPECT_EQ(failure_text<InstallerError>([&] { find_backup_entry(t, c.id); }),
                      "找不到备份：" + (backups / c.id).make_preferred().string());
            continue;
        }
        const BackupEntry entry = find_backup_entry(t, c.id);
        EXPECT_EQ(entry.id, c.id);
        EXPECT_EQ(entry.folder, backups / c.folder);
        // A folder without a manifest is still a backup; its entry just has no manifest.
        EXPECT_EQ(entry.manifest.has_value(), !c.manifest.empty());
        if (entry.manifest) {
            EXPECT_EQ(*entry.manifest, backups / c.folder / c.manifest);
        }
    }
    // The newest time-stamped folder, its last operation; other names do not count.
    EXPECT_EQ(newest_backup_entry(t).id, "20250314_093005.1");
    // Two operations of the one folder, the folder without a manifest and the one copied by hand.
    EXPECT_EQ(list_backup_entries(t).size(), 4u);
}

}  // namespace
}  // namespace twk::test
