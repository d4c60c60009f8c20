/*
 * Parses argument lists in the test's own process and compares the resulting CliArgs with tables
 * of expected fields. Parse errors are caught as InstallerError and compared by their text.
 * parse_cli_args returns a finished result, while parse_cli_args_into fills a caller's object, so
 * a test can look at what was stored before a throw. run_cli is called with argument lists that
 * name no action, and the tests check its return value alone.
 */
#include "core/cli/cli.h"
#include "core/installer_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace twk {
namespace {

using Args = std::vector<std::string>;
// An empty optional means the option was not given. That differs from an option given with an
// empty value, which the tables expect as "".
const std::optional<std::string> none;

struct ParseCase {
    Args argv;
    std::string action;
    std::optional<std::string> zip_path;
    std::optional<std::string> nuke_dir;
};

TEST(ParseCliArgs, SpellingsOverridesAndSkippedArguments) {
    // An option takes the next argument as its value even when that looks like an option. In
    // {"--install", "--zip", "--target", "D:\\x"} the archive becomes "--target", and "D:\\x" is
    // then a stray argument that is skipped, so nuke_dir stays empty. Among repeated actions or
    // values the last one wins.
    const ParseCase cases[] = {
        {{}, "gui", none, none},
        {{"--install"}, "install", none, none},
        {{"/install"}, "install", none, none},
        {{"--uninstall"}, "uninstall", none, none},
        {{"/uninstall"}, "uninstall", none, none},
        {{"--install", "--uninstall"}, "uninstall", none, none},
        {{"--uninstall", "--install"}, "install", none, none},
        {{"--zip", "a.zip"}, "gui", "a.zip", none},
        {{"/zip", "a.zip", "--zip", "b.zip"}, "gui", "b.zip", none},
        {{"--target", "t1", "--nuke-dir", "t2"}, "gui", none, "t2"},
        {{"/target", "t3"}, "gui", none, "t3"},
        {{"--install", "--zip", "--target", "D:\\x"}, "install", "--target", none},
        {{"--zip", "--install"}, "gui", "--install", none},
        {{"--target", ""}, "gui", none, ""},
        {{"--zip", ""}, "gui", "", none},
        {{"--INSTALL", "/?", "--help", "--zip=a.zip", "/nuke-dir", "-install"}, "gui", none, none},
        {{"x", "--install", "y", "--target", "中文 目录"}, "install", none, "中文 目录"},
    };
    for (const ParseCase& c : cases) {
        const CliArgs args = parse_cli_args(c.argv);
        EXPECT_EQ(args.action, c.action) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(args.zip_path, c.zip_path) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(args.nuke_dir, c.nuke_dir) << ::testing::PrintToString(c.argv);
    }
}

TEST(ParseCliArgs, AnOptionAsLastArgumentLacksItsValue) {
    // The messages name one fixed spelling per option, whichever was typed: "/zip" is reported as
    // --zip, and both "/target" and "--nuke-dir" as --target.
    const std::string zip_text = "参数 --zip 后面缺少文件路径。";
    const std::string target_text = "参数 --target 后面缺少目录路径。";
    const std::pair<Args, std::string> cases[] = {
        {{"--zip"}, zip_text},
        {{"/zip"}, zip_text},
        {{"--install", "--zip"}, zip_text},
        {{"--target"}, target_text},
        {{"--nuke-dir"}, target_text},
        {{"/target"}, target_text},
        {{"--zip", "a.zip", "--target"}, target_text},
        {{"--target", "t", "--zip"}, zip_text},
        {{"--plugin"}, "参数 --plugin 后面缺少插件目录名。"},
        {{"--uninstall", "/plugin"}, "参数 --plugin 后面缺少插件目录名。"},
    };
    for (const auto& [argv, text] : cases) {
        // Starts empty so that a parse that throws nothing fails the comparison below instead of
        // passing unnoticed.
        std::string message;
        try {
            parse_cli_args(argv);
        } catch (const InstallerError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, text) << ::testing::PrintToString(argv);
    }
}

TEST(RunCli, NoActionReturnsOneWithoutTouchingAnything) {
    // An archive and a target alone do not start an installation; the exit code is the one for a
    // missing action.
    EXPECT_EQ(run_cli({"--zip", "/definitely/missing.zip", "--target", "/definitely/missing"}), 1);
    EXPECT_EQ(run_cli({"--help"}), 1);
}

struct UndoCase {
    Args argv;
    std::string action;
    std::optional<std::string> backup;
    bool dry_run;
    bool json;
};

TEST(ParseCliArgs, RestoreStatusBackupDryRunAndJsonInBothSpellings) {
    // Flags can be swallowed as values too. In {"--zip", "--dry-run", "--target", "--json"} the
    // two options consume both flags, so dry_run and json stay false. Spellings that differ in
    // case, dashes or an "=value" part are skipped without an error.
    const UndoCase cases[] = {
        {{"--restore"}, "restore", none, false, false},
        {{"/restore"}, "restore", none, false, false},
        {{"--status"}, "status", none, false, false},
        {{"/status"}, "status", none, false, false},
        {{"--restore", "--install"}, "install", none, false, false},
        {{"--uninstall", "--status"}, "status", none, false, false},
        {{"--backup", "20250101_000000"}, "gui", "20250101_000000", false, false},
        {{"/backup", "a", "--backup", "b"}, "gui", "b", false, false},
        {{"--backup", ""}, "gui", "", false, false},
        {{"--backup", "--json"}, "gui", "--json", false, false},
        {{"--dry-run"}, "gui", none, true, false},
        {{"/dry-run", "/json"}, "gui", none, true, true},
        {{"--install", "--dry-run", "--json"}, "install", none, true, true},
        {{"--zip", "--dry-run", "--target", "--json"}, "gui", none, false, false},
        {{"--DRY-RUN", "--dryrun", "--json=1", "/Restore", "-status", "/nuke-dir"},
         "gui",
         none,
         false,
         false},
    };
    for (const UndoCase& c : cases) {
        const CliArgs args = parse_cli_args(c.argv);
        EXPECT_EQ(args.action, c.action) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(args.backup, c.backup) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(args.dry_run, c.dry_run) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(args.json, c.json) << ::testing::PrintToString(c.argv);
    }
}

TEST(ParseCliArgs, BackupAsLastArgumentLacksItsValueAndWhatCameBeforeIsKept) {
    for (const Args& argv :
         {Args{"--backup"}, Args{"/backup"}, Args{"--json", "--restore", "--backup"}}) {
        // Declared outside the try block so that the fields stored before the exception can still
        // be read after it.
        CliArgs args;
        std::string message;
        try {
            parse_cli_args_into(args, argv);
        } catch (const InstallerError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "参数 --backup 后面缺少备份名称。") << ::testing::PrintToString(argv);
        // Of the three lists just the last begins with --json and has three elements, so these
        // expectations ask for json and "restore" there and for the defaults in the other two.
        EXPECT_EQ(args.json, argv.front() == "--json");
        EXPECT_EQ(args.action, argv.size() == 3 ? "restore" : "gui");
    }
}

TEST(ParseCliArgs, PluginNamesTheFolderAnUninstallRemoves) {
    const std::pair<Args, std::optional<std::string>> cases[] = {
        {{"--uninstall"}, none},
        {{"--uninstall", "--plugin", "OtherTool"}, "OtherTool"},
        {{"/plugin", "a", "--plugin", "b", "/uninstall"}, "b"},
        {{"--plugin", ""}, ""},
        {{"--plugin", "--install"}, "--install"},
        {{"--PLUGIN", "x", "--plugin=x"}, none},
    };
    for (const auto& [argv, plugin] : cases) {
        EXPECT_EQ(parse_cli_args(argv).plugin, plugin) << ::testing::PrintToString(argv);
    }
    // The value swallowed by --plugin must not count as an action as well.
    EXPECT_EQ(parse_cli_args({"--plugin", "--install"}).action, "gui");
}

TEST(RunCli, DryRunJsonOrABackupAloneNameNoAction) {
    // These options modify an action, and parsing leaves the action at "gui" when they stand
    // alone.
    EXPECT_EQ(run_cli({"--dry-run"}), 1);
    EXPECT_EQ(run_cli({"--json", "--backup", "20250101_000000", "--target", "/definitely/missing"}),
              1);
}

}  // namespace
}  // namespace twk
