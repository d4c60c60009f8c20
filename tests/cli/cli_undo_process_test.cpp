// Restore, status, dry runs and JSON reports through the real executable:
// every action's JSON object read by Python's json module, on success and on
// failure, and the text forms of the new actions.
#include "test_support.h"
#include "undo_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Expected before errors written as text. With --json the error is a field of the object, without
// this prefix, and standard error stays empty.
const std::string PREFIX = "[TWK Installer] 错误：";

struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// A JSON value as Python's json.dumps writes it (ensure_ascii off).
std::string text(const std::string& value) {
    // Backslashes and quotes get a backslash before them, so C:\a becomes "C:\\a" in quotes. A
    // newline becomes the two characters \n, which also keeps each value on one line for the
    // reader in fields. Other control characters pass through unchanged, so expected values must
    // not contain them.
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Runs the installer and hands its JSON output to a Python reader, so that expectations can be
// written as pairs of a field's path and its JSON text.
class UndoCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"home", "tmp", "cwd", "archives"}) {
            fs::create_directories(scratch / folder);
        }
        // Just a path at this point. The folder is not created, and the first dry run and the
        // first install of several tests depend on its absence.
        target = scratch / "target";
        zip = scratch / "archives" / "Tarnwick.zip";
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/marker.txt", "v1"));
        write_zip(zip, items);
    }

    Outcome run(const std::vector<std::string>& args) {
        ProcessRequest request =
            installer_request(TWK_INSTALLER_EXECUTABLE, args, scratch / "home", scratch / "tmp");
        request.folder = scratch / "cwd";
        // A file of its own per run: under Wine a finished child's handle to
        // the previous one can stay open for a moment.
        request.error_file = scratch / ("stderr" + std::to_string(++runs) + ".txt");
        const CommandResult result = run_process(request);
        return {result.exit_code, result.output, read_bytes(request.error_file)};
    }

    // The fields of the one JSON object the run printed, as json_fields.py
    // reads them with Python's json module.
    std::map<std::string, std::string> fields(const Outcome& outcome,
                                              const std::vector<std::string>& keys) {
        // The same file is rewritten on each call, which works because run_process has the
        // reader's complete output before fields returns.
        const fs::path out_file = scratch / "stdout.txt";
        write_bytes(out_file, outcome.out);
        ProcessRequest request;
        request.arguments = {TWK_PYTHON_EXECUTABLE, tool_path(TWK_JSON_FIELDS),
                             tool_path(out_file)};
        // The keys become the reader's remaining arguments. It answers with one "key=value" line
        // for each field.
        request.arguments.insert(request.arguments.end(), keys.begin(), keys.end());
        // Just under Wine is the reader told, through TWK_DRIVES, which path stands for drive C:.
        if (running_under_wine()) {
            request.environment = {{"TWK_DRIVES", "C=" + tool_path("C:\\")}};
        }
        const CommandResult result = run_process(request);
        EXPECT_EQ(result.exit_code, 0) << result.output << outcome.out;
        std::map<std::string, std::string> found;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first "=", so a value may contain more of them: "a=b=c" gives key "a"
            // and value "b=c". Without any "=", npos + 1 wraps to 0, and the whole line becomes
            // both key and value.
            const std::size_t equals = line.find('=');
            found[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return found;
    }

    using Expected = std::vector<std::pair<std::string, std::string>>;

    void expect_fields(const Outcome& outcome, const Expected& expected) {
        // Just the listed fields are requested and compared, so a field that a case does not name
        // can change without failing it.
        std::vector<std::string> keys;
        for (const auto& [key, value] : expected) {
            keys.push_back(key);
        }
        const std::map<std::string, std::string> found = fields(outcome, keys);
        for (const auto& [key, value] : expected) {
            const auto it = found.find(key);
            // A key absent from the reader's answer shows up as "(missing)" in the failure text
            // instead of being added to the map as an empty string.
            EXPECT_EQ(it == found.end() ? "(missing)" : it->second, value) << key;
        }
    }

    TempDir scratch;
    fs::path target;
    fs::path zip;
    int runs = 0;
};

TEST_F(UndoCommandLine, EveryActionPrintsOneJsonObjectOnSuccess) {
    const std::string t = target.string();
    // The target is expected as it was typed, while the folder and init.py go through shown, as
    // the installer builds those paths itself.
    const Expected paths = {{"ok", "true"},
                            {"error", "null"},
                            {"target", text(t)},
                            {"plugin_name", text("Tarnwick")},
                            {"plugin_dir", text(shown(target / "Tarnwick"))},
                            {"init_py", text(shown(target / "init.py"))}};
    // Takes its argument by value and puts the shared pairs before the step's own. The status step
    // does not use it, because its report lists plug-ins as blocks and has no plug-in of its own.
    const auto with = [&](Expected more) {
        more.insert(more.begin(), paths.begin(), paths.end());
        return more;
    };
    // The order matters, as each step works on what the one before left: a planned and a real
    // install, a status, a planned and a real uninstall, a planned and a real restore. The real
    // install still reports the target as "created", which shows that its dry run did not make it.
    // The restore takes back the uninstall, so its expected source is a backup whose operation is
    // "uninstall".
    const struct {
        std::vector<std::string> args;
        Expected expected;
    } steps[] = {
        {{"--install", "--dry-run", "--json", "--zip", zip.string(), "--target", t},
         with({{"action", text("install")},
               {"dry_run", "true"},
               {"archive.path", text(zip.string())},
               {"@archive_hash", "true"},
               {"changes.target", text("created")},
               {"changes.plugin_dir", text("created")},
               {"changes.init_py", text("created")},
               {"backup.init_py_copy", "null"},
               {"backup.plugin_dir_copied", "false"},
               {"restored_backup", "null"}})},
        {{"--install", "--json", "--zip", zip.string(), "--target", t},
         with({{"action", text("install")},
               {"dry_run", "false"},
               {"@archive_hash", "true"},
               {"@backup_operation", text("install")},
               {"changes.target", text("created")},
               {"changes.plugin_dir", text("created")},
               {"changes.init_py", text("created")}})},
        {{"/status", "/json", "/target", t},
         {{"action", text("status")},
          {"ok", "true"},
          {"target_exists", "true"},
          {"blocks.0.plugin_name", text("Tarnwick")},
          {"blocks.0.plugin_dir", text(shown(target / "Tarnwick"))},
          {"blocks.0.plugin_dir_exists", "true"},
          {"legacy_blocks", "[]"},
          {"backups.0.operation", text("install")},
          {"backups.0.manifest", text("ok")},
          {"backups.0.archive.path", text(zip.string())},
          {"error", "null"}}},
        {{"--uninstall", "--dry-run", "--json", "--target", t},
         with({{"action", text("uninstall")},
               {"dry_run", "true"},
               {"archive", "null"},
               {"changes.target", text("exists")},
               {"changes.plugin_dir", text("removed")},
               {"changes.init_py", text("block_removed")},
               {"backup.init_py_copy", text("init.py.bak")},
               {"backup.plugin_dir_copied", "true"}})},
        {{"--uninstall", "--json", "--target", t},
         with({{"action", text("uninstall")},
               {"@backup_operation", text("uninstall")},
               {"changes.plugin_dir", text("removed")},
               {"changes.init_py", text("block_removed")},
               {"backup.plugin_dir_copied", "true"}})},
        {{"--restore", "--dry-run", "--json", "--target", t},
         with({{"action", text("restore")},
               {"dry_run", "true"},
               {"restored_backup.operation", text("uninstall")},
               {"restored_backup.manifest", "true"},
               {"changes.plugin_dir", text("restored")},
               {"changes.init_py", text("restored")}})},
        {{"--restore", "--json", "--target", t},
         with({{"action", text("restore")},
               {"dry_run", "false"},
               {"restored_backup.operation", text("uninstall")},
               {"@backup_operation", text("restore")},
               {"changes.plugin_dir", text("restored")},
               {"changes.init_py", text("restored")}})},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.args));
        const Outcome outcome = run(step.args);
        EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        expect_fields(outcome, step.expected);
        // Relies on --dry-run being the second argument; a step that had it elsewhere would skip
        // this check. After the planned install the target must still be missing, and after the
        // planned uninstall and restore it must still be there.
        if (step.args[1] == "--dry-run") {
            EXPECT_EQ(fs::exists(target), step.args[0] != "--install");
        }
    }
    // The uninstall had removed this file, so its text shows that the last restore brought the
    // plug-in's contents back.
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");
}

TEST_F(UndoCommandLine, EveryFailureIsAJsonObjectWithTheErrorTextAndExitCodeOne) {
    const fs::path flat = scratch / "archives/flat.zip";
    write_zip(flat, plugin_files(""));
    const fs::path a_file = scratch / "a-file";
    // A regular file used as the target. The dry run is expected to fail with the same text as the
    // real uninstall.
    write_bytes(a_file, "x");
    // Makes init.py a folder, so that reading it fails and status has an error to report.
    fs::create_directories(scratch / "broken/init.py");
    // The target exists but has no backups, so the restore cases fail over the missing backup and
    // not over a missing target.
    fs::create_directories(target);
    const std::string backups = shown(target / ".twk_installer_backups");
    // In the last two cases parsing itself fails. They still expect JSON because the json flag
    // comes before the incomplete option and is kept. The action is what was read so far: null for
    // {"--json", "--zip"}, "restore" for {"/json", "/restore", "/backup"}.
    const struct {
        std::vector<std::string> args;
        std::string action;
        std::string dry_run;
        std::string error;
    } cases[] = {
        {{"--install", "--json", "--zip", "missing.zip", "--target", target.string()},
         text("install"),
         "false",
         "找不到插件压缩包：missing.zip"},
        {{"--install", "--dry-run", "--json", "--zip", flat.string()},
         text("install"),
         "true",
         "压缩包中没有找到有效插件目录。\n要求 zip 内至少存在一个目录同时包含 "
         "__init__.py、init.py、menu.py。"},
        {{"--uninstall", "--json", "--target", a_file.string()},
         text("uninstall"),
         "false",
         "filesystem error: cannot create folder: Not a directory [" + a_file.string() + "]"},
        {{"--uninstall", "--json", "--dry-run", "--target", a_file.string()},
         text("uninstall"),
         "true",
         "filesystem error: cannot create folder: Not a directory [" + a_file.string() + "]"},
        {{"--restore", "--json", "--backup", "nope", "--target", target.string()},
         text("restore"),
         "false",
         "找不到备份：" + shown(target / ".twk_installer_backups/nope")},
        {{"--restore", "--dry-run", "--json", "--target", target.string()},
         text("restore"),
         "true",
         "目标文件夹中没有备份：" + backups},
        {{"--status", "--json", "--target", shown(scratch / "broken")},
         text("status"),
         "false",
         "filesystem error: cannot read file: Is a directory [" +
             shown(scratch / "broken/init.py") + "]"},
        {{"--json", "--zip"}, "null", "false", "参数 --zip 后面缺少文件路径。"},
        {{"/json", "/restore", "/backup"},
         text("restore"),
         "false",
         "参数 --backup 后面缺少备份名称。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.exit_code, 1);
        // The error must appear once, in the object. A script that watches standard error sees
        // nothing in this mode.
        EXPECT_EQ(outcome.err, "");
        expect_fields(outcome, {{"action", c.action},
                                {"ok", "false"},
                                {"dry_run", c.dry_run},
                                {"error", text(c.error)}});
    }
    // None of the cases aimed at this folder may leave anything in it, not even a backup folder
    // for an operation that failed.
    EXPECT_TRUE(fs::is_empty(target));
    // The flat archive's case names no target, so the default folder is where its dry run could
    // have written.
    EXPECT_FALSE(fs::exists(scratch / "home/.nuke"));
}

TEST_F(UndoCommandLine, WithoutJsonTheNewActionsWriteTheirMessages) {
    const std::string t = target.string();
    // This has to come before the real install, since the expected text announces that the target
    // will be created.
    const Outcome dry = run({"--install", "--dry-run", "--zip", zip.string(), "--target", t});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out.rfind("安装演练通过，未做任何更改。\n将创建目标文件夹：" + t + "\n", 0), 0u)
        << dry.out;
    EXPECT_FALSE(fs::exists(target));
    // Without --target the plan is for .nuke below the home folder. That folder does not exist,
    // which is no error for an uninstall, and planning must not create it.
    const Outcome default_target = run({"--uninstall", "--dry-run"});
    EXPECT_EQ(default_target.exit_code, 0) << default_target.err;
    EXPECT_FALSE(fs::exists(scratch / "home/.nuke"));

    ASSERT_EQ(run({"--install", "--zip", zip.string(), "--target", t}).exit_code, 0);
    const Outcome status = run({"--status", "--target", t});
    EXPECT_EQ(status.exit_code, 0);
    // The comparison stops after the word for a backup, because the rest of that line depends on
    // when the install ran.
    EXPECT_EQ(status.out.rfind("目标文件夹：" + t + "\ninit.py：" + shown(target / "init.py") +
                                   "\n注册块（Tarnwick，插件目录存在）：" +
                                   shown(target / "Tarnwick") + "\n备份 ",
                               0),
              0u)
        << status.out;

    // The newest backup was taken before the install, when there was neither a plug-in nor an
    // init.py. Going back to that state therefore means deleting both, and the message says so.
    const Outcome restored = run({"--restore", "--target", t});
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.out.rfind("恢复完成。\n已恢复备份 ", 0), 0u) << restored.out;
    EXPECT_NE(restored.out.find("\n插件目录已移除：" + shown(target / "Tarnwick") +
                                "\ninit.py 已删除：" + shown(target / "init.py") + "\n备份目录："),
              std::string::npos)
        << restored.out;
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_FALSE(fs::exists(target / "init.py"));

    // A name given by --backup is looked up as it stands. An unknown one is an error, even though
    // the target now has other backups to choose from.
    const Outcome missing = run({"--restore", "--backup", "nope", "--target", t});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              PREFIX + "找不到备份：" + shown(target / ".twk_installer_backups/nope") + "\n");
}

// --verify through the executable: its text, its exit code (1 exactly when a
// plug-in changed since its install) and its JSON object.
TEST_F(UndoCommandLine, VerifyTellsTheChangesSinceTheInstallByItsTextExitCodeAndJson) {
    const std::string t = target.string();
    const struct {
        const char* title;
        // Applied between the install and the check. It works on the fixture's target, so it must
        // run after that folder has been installed afresh.
        std::function<void()> change;
        int exit_code;
        std::string state;
        // Empty when there is nothing to list. Otherwise it starts with its own newline, because
        // it is appended directly to the line that ends with the plug-in's folder.
        std::string detail;  // the message's lines below the plug-in's
        // JSON text of the three lists in the report. An edited file belongs in changed alone, a
        // deleted one in missing alone and a new one in added alone.
        std::string missing, changed, added;
    } cases[] = {
        {"unchanged", [] {}, 0, "matches", "", "[]", "[]", "[]"},
        {"a file edited", [&] { write_bytes(target / "Tarnwick/marker.txt", "v2"); }, 1, "modified",
         "\n  改动：marker.txt", "[]", "[" + text("marker.txt") + "]", "[]"},
        {"a file deleted", [&] { fs::remove(target / "Tarnwick/menu.py"); }, 1, "modified",
         "\n  缺少：menu.py", "[" + text("menu.py") + "]", "[]", "[]"},
        {"a file added",
         [&] {
             // The new file lies in a folder of its own to show that the search goes below the top
             // level and reports the path with "/".
             fs::create_directories(target / "Tarnwick/sub");
             write_bytes(target / "Tarnwick/sub/new.py", "x");
         },
         1, "modified", "\n  新增：sub/new.py", "[]", "[]", "[" + text("sub/new.py") + "]"},
        {"an install without a record",
         [&] {
             // Imitates an install without a record by changing each backup in two places: the
             // list of installed files goes, and so does the manifest's entry for it.
             for (const auto& entry : fs::directory_iterator(target / ".twk_installer_backups")) {
                 fs::remove(entry.path() / "installed.json");
                 const std::string manifest = read_bytes(entry.path() / "manifest.json");
                 // Finds the start of the "record" line, with its indentation. The text before it
                 // is then joined to the text after the next newline, which drops exactly that
                 // line. The manifest must have the key on a line of its own for this to work.
                 const std::size_t at = manifest.find("  \"record\"");
                 write_bytes(entry.path() / "manifest.json",
                             manifest.substr(0, at) + manifest.substr(manifest.find('\n', at) + 1));
             }
         },
         0, "no_record", "", "[]", "[]", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Removes the backups along with the plug-in, so one case's change or missing record
        // cannot affect the next.
        fs::remove_all(target);
        ASSERT_EQ(run({"--install", "--zip", zip.string(), "--target", t}).exit_code, 0);
        c.change();
        // The states without a listed change expect exit code 0. A missing record counts among
        // them: nothing can be compared, so no change is claimed.
        const std::string line =
            c.state == "matches" ? "插件 Tarnwick 与安装时一致："
            : c.state == "modified"
                ? "插件 Tarnwick 安装后有改动："
                : "插件 Tarnwick 没有安装记录（由早期版本安装，或不是由安装器安装）：";

        const Outcome plain = run({"--verify", "--target", t});
        EXPECT_EQ(plain.exit_code, c.exit_code);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.out, line + shown(target / "Tarnwick") + c.detail + "\n");

        // The other spelling of the same check. Verifying must not alter the target, or this
        // second run would differ from the first.
        const Outcome json = run({"/verify", "/json", "/target", t});
        EXPECT_EQ(json.exit_code, c.exit_code);
        // For a changed plug-in ok is false while error is null: the check itself worked and found
        // a difference. Callers can tell this from a failed run by the error field.
        expect_fields(json, {{"action", text("verify")},
                             {"ok", c.exit_code == 0 ? "true" : "false"},
                             {"error", "null"},
                             {"plugins.0.plugin_name", text("Tarnwick")},
                             {"plugins.0.state", text(c.state)},
                             {"plugins.0.missing", c.missing},
                             {"plugins.0.changed", c.changed},
                             {"plugins.0.added", c.added}});

        // Status reports the same state for the plug-in. Its exit code is not compared, since a
        // change is a finding of --verify.
        const Outcome status = run({"--status", "--json", "--target", t});
        expect_fields(status, {{"blocks.0.since_install", text(c.state)}});
    }
}

// A deployment script's life of a .nuke folder, as fast as the processes run:
// installs of two versions and of another plug-in, uninstalls and the user's
// own edits between them. Each operation's dry run changes nothing and
// foretells the real run; every JSON object says ok exactly when the exit
// code is 0; --restore right after gives the state before the operation back,
// byte for byte with times, and a second --restore the state after it.
TEST_F(UndoCommandLine, AScriptsLifeOfATargetEachStepUndoneAndRedone) {
    const std::string t = target.string();
    const fs::path v2 = scratch / "archives" / "v2.zip";
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    // Longer than the first version's "v1", so the two archives differ in the file's size as well
    // as its text.
    items.push_back(zip_file("Tarnwick/marker.txt", "v2, a longer text"));
    write_zip(v2, items);
    const fs::path other = scratch / "archives" / "OtherTool.zip";
    write_zip(other, plugin_files("OtherTool"));
    // Target and output flags are missing here on purpose: json_run adds them, and the dry run
    // adds its own flag to a copy.
    const std::vector<std::vector<std::string>> operations = {
        {"--install", "--zip", zip.string()},
        {"--install", "--zip", v2.string()},
        {"--install", "--zip", other.string()},
        {"--uninstall"},
    };
    // Leaves out the backup folder, because real operations and restores add to it, so it could
    // not match after an undo. What remains is compared with its times, so a restore that merely
    // rewrote equal bytes would fail.
    const auto state = [&] {
        Tree tree = snapshot_with_times(target);
        std::erase_if(tree, [](const auto& item) {
            return item.first.rfind(".twk_installer_backups", 0) == 0;
        });
        return tree;
    };
    // Takes the arguments by value and extends its own copy, so the shared table of operations
    // stays as it is. Returns the exit code with the fields that the plan and the real run are
    // compared by.
    const auto json_run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--json", "--target", t});
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.err, "");
        const auto found =
            fields(outcome, {"ok", "changes.plugin_dir", "changes.init_py", "plugin_name"});
        EXPECT_EQ(found.at("ok"), outcome.exit_code == 0 ? "true" : "false") << outcome.out;
        return std::pair{outcome.exit_code, found};
    };

    // A fixed seed gives the same steps on every run. The raw numbers are reduced with % because
    // the standard fixes the engine's output but not that of the distributions, so the steps also
    // agree between platforms.
    std::mt19937 random(20261217);
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // At step 0 the first condition is false and no number is drawn. Adding or removing a draw
        // shifts all the choices that follow.
        if (step > 0 && random() % 2 == 0) {
            // The user's own edits between runs.
            fs::create_directories(target);
            // The old text is read while the argument is being built, before write_bytes opens the
            // file. The edit is appended, so registrations from earlier steps survive it.
            write_bytes(target / "init.py",
                        (fs::exists(target / "init.py") ? read_bytes(target / "init.py") : "") +
                            "# edit " + std::to_string(step) + "\n");
        }
        const std::vector<std::string>& operation = operations[random() % operations.size()];
        // Names the operation in failure messages, with its archive if it has one.
        SCOPED_TRACE(operation.front() + (operation.size() > 1 ? " " + operation.back() : ""));
        // Taken after the user's edit, so that undoing the operation is expected to keep that
        // edit.
        const Tree before = state();

        std::vector<std::string> dry = operation;
        dry.push_back("--dry-run");
        const auto [dry_code, planned] = json_run(dry);
        EXPECT_EQ(state(), before) << "the dry run changed the target";

        const auto [code, done] = json_run(operation);
        // Compared with the dry run's code and not with 0, so the plan has to foretell a failure
        // as well as a success.
        EXPECT_EQ(code, dry_code);
        EXPECT_EQ(done.at("changes.plugin_dir"), planned.at("changes.plugin_dir"));
        EXPECT_EQ(done.at("changes.init_py"), planned.at("changes.init_py"));
        EXPECT_EQ(done.at("plugin_name"), planned.at("plugin_name"));
        const Tree after = state();

        // Takes back the operation by its own backup, the newest at this point. The restore makes
        // a backup too, of the state it replaces.
        const auto [undo_code, undone] = json_run({"--restore"});
        EXPECT_EQ(undo_code, 0);
        EXPECT_EQ(state(), before) << "--restore did not give the state before";
        // Now the newest backup is the first restore's, so this run brings the operation's result
        // back. The step ends in that state, and the next one builds on it instead of starting
        // afresh.
        const auto [redo_code, redone] = json_run({"--restore"});
        EXPECT_EQ(redo_code, 0);
        EXPECT_EQ(state(), after) << "a second --restore did not give the state after";
    }
}

}  // namespace
}  // namespace twk::test
