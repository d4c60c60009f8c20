// Restore, status, dry runs and JSON reports through the real executable:
// every action's JSON object read by Python's json module, on success and on
// failure, and the text forms of the new actions.
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const std::string PREFIX = "[TWK Installer] 错误：";

struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// A JSON value as Python's json.dumps writes it (ensure_ascii off).
std::string text(const std::string& value) {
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

class UndoCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"home", "tmp", "cwd", "archives"}) {
            fs::create_directories(scratch / folder);
        }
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
        const fs::path out_file = scratch / "stdout.txt";
        write_bytes(out_file, outcome.out);
        ProcessRequest request;
        request.arguments = {TWK_PYTHON_EXECUTABLE, tool_path(TWK_JSON_FIELDS),
                             tool_path(out_file)};
        request.arguments.insert(request.arguments.end(), keys.begin(), keys.end());
        if (running_under_wine()) {
            request.environment = {{"TWK_DRIVES", "C=" + tool_path("C:\\")}};
        }
        const CommandResult result = run_process(request);
        EXPECT_EQ(result.exit_code, 0) << result.output << outcome.out;
        std::map<std::string, std::string> found;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t equals = line.find('=');
            found[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return found;
    }

    using Expected = std::vector<std::pair<std::string, std::string>>;

    void expect_fields(const Outcome& outcome, const Expected& expected) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : expected) {
            keys.push_back(key);
        }
        const std::map<std::string, std::string> found = fields(outcome, keys);
        for (const auto& [key, value] : expected) {
            const auto it = found.find(key);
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
    const Expected paths = {{"ok", "true"},
                            {"error", "null"},
                            {"target", text(t)},
                            {"plugin_name", text("Tarnwick")},
                            {"plugin_dir", text(shown(target / "Tarnwick"))},
                            {"init_py", text(shown(target / "init.py"))}};
    const auto with = [&](Expected more) {
        more.insert(more.begin(), paths.begin(), paths.end());
        return more;
    };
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
        if (step.args[1] == "--dry-run") {
            EXPECT_EQ(fs::exists(target), step.args[0] != "--install");
        }
    }
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");
}

TEST_F(UndoCommandLine, EveryFailureIsAJsonObjectWithTheErrorTextAndExitCodeOne) {
    const fs::path flat = scratch / "archives/flat.zip";
    write_zip(flat, plugin_files(""));
    const fs::path a_file = scratch / "a-file";
    write_bytes(a_file, "x");
    fs::create_directories(scratch / "broken/init.py");
    fs::create_directories(target);
    const std::string backups = shown(target / ".twk_installer_backups");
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
        EXPECT_EQ(outcome.err, "");
        expect_fields(outcome, {{"action", c.action},
                                {"ok", "false"},
                                {"dry_run", c.dry_run},
                                {"error", text(c.error)}});
    }
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_FALSE(fs::exists(scratch / "home/.nuke"));
}

TEST_F(UndoCommandLine, WithoutJsonTheNewActionsWriteTheirMessages) {
    const std::string t = target.string();
    const Outcome dry = run({"--install", "--dry-run", "--zip", zip.string(), "--target", t});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out.rfind("安装演练通过，未做任何更改。\n将创建目标文件夹：" + t + "\n", 0), 0u)
        << dry.out;
    EXPECT_FALSE(fs::exists(target));
    const Outcome default_target = run({"--uninstall", "--dry-run"});
    EXPECT_EQ(default_target.exit_code, 0) << default_target.err;
    EXPECT_FALSE(fs::exists(scratch / "home/.nuke"));

    ASSERT_EQ(run({"--install", "--zip", zip.string(), "--target", t}).exit_code, 0);
    const Outcome status = run({"--status", "--target", t});
    EXPECT_EQ(status.exit_code, 0);
    EXPECT_EQ(status.out.rfind("目标文件夹：" + t + "\ninit.py：" + shown(target / "init.py") +
                                   "\n注册块（Tarnwick，插件目录存在）：" +
                                   shown(target / "Tarnwick") + "\n备份 ",
                               0),
              0u)
        << status.out;

    const Outcome restored = run({"--restore", "--target", t});
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.out.rfind("恢复完成。\n已恢复备份 ", 0), 0u) << restored.out;
    EXPECT_NE(restored.out.find("\n插件目录已移除：" + shown(target / "Tarnwick") +
                                "\ninit.py 已删除：" + shown(target / "init.py") + "\n备份目录："),
              std::string::npos)
        << restored.out;
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_FALSE(fs::exists(target / "init.py"));

    const Outcome missing = run({"--restore", "--backup", "nope", "--target", t});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              PREFIX + "找不到备份：" + shown(target / ".twk_installer_backups/nope") + "\n");
}

}  // namespace
}  // namespace twk::test
