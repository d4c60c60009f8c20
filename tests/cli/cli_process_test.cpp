/*
 * Drives the real installer executable through its command line and checks what a user or script
 * would see: exit code, both output streams and the files left on disk. The fixture gives each
 * test a scratch tree with its own home, temporary, working and archive folders, so nothing
 * reaches the real home folder. Tests build an archive there, pass arguments to the runner, and
 * compare the returned outcome with exact message text. A marker file packed into the archives
 * tells which one was really installed. Since messages are compared literally, rewording one in
 * the installer means changing the expectations here too.
 */
#include "core/status.h"
#include "core/text/utf8_path.h"
#include "raw_zip.h"
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Goes in front of the expected text of failures. Standard error is compared whole, so a second
// line or stray warning there would fail the test.
const std::string PREFIX = "[TWK Installer] 错误：";

// What one finished run left behind, read only after the child has ended.
struct Outcome {
    int exit_code;
    std::string out;
    // Empty both when the child wrote nothing and when the run had standard error closed, because
    // then no file was requested for it.
    std::string err;
};

// Runs the installer as a child process with its own home and temporary
// folders; standard error goes to a file so both streams can be checked.
class CommandLine : public ::testing::Test {
  protected:
    // The working folder has to exist before a child can start in it. The target folder is
    // deliberately not made here: tests that install into a fresh path also check that the
    // installer creates it.
    void SetUp() override {
        fs::create_directories(scratch / "home");
        fs::create_directories(scratch / "tmp");
        fs::create_directories(scratch / "cwd");
        fs::create_directories(scratch / "archives");
        // Set for each test rather than fixed, so that a test can point it at a copy lying beside
        // archives of its choice before calling run().
        exe = TWK_INSTALLER_EXECUTABLE;
    }

    // Runs `exe` as it is set at the time of the call and waits for it. Standard output comes back
    // from run_process(), standard error from the file. With `close_errors` the child gets no
    // standard error at all, which is how the fallback to standard output is reached.
    Outcome run(const std::vector<std::string>& args, bool close_errors = false) {
        // A file of its own per run: under Wine a finished child's handle to
        // the previous one can stay open for a moment.
        const fs::path err_file = scratch / ("stderr" + std::to_string(++runs) + ".txt");
        ProcessRequest request = installer_request(exe, args, scratch / "home", scratch / "tmp");
        request.folder = scratch / "cwd";
        if (close_errors) {
            request.close_errors = true;
        } else {
            request.error_file = err_file;
        }
        const CommandResult result = run_process(request);
        return {result.exit_code, result.output,
                fs::exists(err_file) ? read_bytes(err_file) : std::string()};
    }

    // Writes a valid plug-in archive whose folder is always "Tarnwick", whatever the archive is
    // called. `marker` ends up in Tarnwick/marker.txt, so after an install that file names the
    // archive that was used. An empty `folder` means the shared archives folder.
    fs::path plugin_archive(const std::string& name, const std::string& marker,
                            const fs::path& folder = {}) {
        const fs::path path = (folder.empty() ? scratch / "archives" : folder) / name;
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/marker.txt", marker));
        write_zip(path, items);
        return path;
    }

    // The executable copied into a folder of its own, beside chosen archives.
    fs::path executable_beside(const std::vector<std::string>& archives) {
        const fs::path folder = scratch / "app";
        fs::create_directories(folder);
        // Fails if the copy is already there, so a test can call this once only.
        fs::copy_file(exe, folder / exe.filename());
        for (const std::string& name : archives) {
            // The archive's own name is its marker: an installed marker.txt reading
            // "Tarnwick-2.zip" proves that this archive was picked.
            plugin_archive(name, name, folder);
        }
        return folder / exe.filename();
    }

    // Gives whichever entry the folder lists first, in no defined order. It is meaningful only
    // while exactly one backup exists, that is after a single install and before any further run
    // on the same target.
    std::string backup_of(const fs::path& target) {
        return fs::directory_iterator(target / ".twk_installer_backups")->path().string();
    }

    TempDir scratch;
    fs::path exe;
    int runs = 0;
};

TEST_F(CommandLine, InstallAndUninstallWriteTheirMessageAndExitZero) {
    const fs::path zip = plugin_archive("Tarnwick.zip", "v1");
    const fs::path target = scratch / "target";

    const Outcome installed =
        run({"--install", "--zip", zip.string(), "--target", target.string()});
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(installed.err, "");
    // The target is new, yet a backup folder is expected and reported: the installer makes one
    // even when there was nothing to replace.
    EXPECT_EQ(installed.out, "安装完成。\n插件目录：" + (target / "Tarnwick").string() +
                                 "\ninit.py：" + (target / "init.py").string() + "\n备份目录：" +
                                 backup_of(target) + "\n");
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");

    const Outcome removed = run({"--uninstall", "--target", target.string()});
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_EQ(removed.err, "");
    // rfind(text, 0) == 0 tests for a prefix. The message is checked only up to the backup path,
    // since the target may by now hold two backups and backup_of() could return the wrong one.
    EXPECT_EQ(removed.out.rfind("卸载完成。\n插件目录已移除：" + (target / "Tarnwick").string() +
                                    "\ninit.py 已清理安装器注册块：" +
                                    (target / "init.py").string() + "\n备份目录：",
                                0),
              0u)
        << removed.out;
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
}

// Archive, target and plug-in names beyond ASCII, as typed on a Chinese or
// European desktop: arguments in, files on disk and the paths in the messages.
TEST_F(CommandLine, NonAsciiArchiveTargetAndPlugInNamesEndToEnd) {
    // Built from u8 literals so that the names do not depend on the system's code page;
    // path_to_utf8() does the same for the way back into arguments and messages.
    const fs::path folder = scratch.path() / fs::path(u8"下载 Ünïcode");
    fs::create_directories(folder);
    const fs::path zip = folder / fs::path(u8"插件 ü.zip");
    std::vector<ZipItem> items = plugin_files("汉化插件");
    items.push_back(zip_file("汉化插件/说明.txt", "中文"));
    write_zip(zip, items);
    // Neither of the two last folders exists yet, so the install has to create a non-ASCII parent
    // as well as the target.
    const fs::path target = scratch.path() / fs::path(u8"目标 ñ") / ".nuke";
    const fs::path plugin = target / fs::path(u8"汉化插件");

    const Outcome installed =
        run({"--install", "--zip", path_to_utf8(zip), "--target", path_to_utf8(target)});
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(installed.out.rfind("安装完成。\n插件目录：" + path_to_utf8(plugin) + "\ninit.py：" +
                                      path_to_utf8(target / "init.py") + "\n备份目录：",
                                  0),
              0u)
        << installed.out;
    EXPECT_EQ(read_bytes(plugin / fs::path(u8"说明.txt")), "中文");
    EXPECT_NE(read_bytes(target / "init.py").find("汉化插件"), std::string::npos);

    const fs::path missing = folder / fs::path(u8"没有.zip");
    const Outcome failed = run({"--install", "--zip", path_to_utf8(missing)});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, PREFIX + "找不到插件压缩包：" + path_to_utf8(missing) + "\n");

    const Outcome removed = run({"--uninstall", "--target", path_to_utf8(target)});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out.rfind("卸载完成。\n插件目录已移除：" + path_to_utf8(plugin), 0), 0u)
        << removed.out;
    EXPECT_FALSE(fs::exists(plugin));
}

// An archive from a Chinese Windows desktop (GB18030 names, not marked UTF-8)
// into a target whose init.py is GB18030 too: the executable's own converter
// tables read the names and the file, which is written back in UTF-8.
TEST_F(CommandLine, GB18030NamesAndInitPyThroughTheExecutable) {
    const std::string folder = "\xBA\xBA\xBB\xAF\xB2\xE5\xBC\xFE";  // 汉化插件
    std::vector<RawEntry> entries = raw_plugin_files(folder);
    entries.push_back(raw_entry(folder + "/\xCB\xB5\xC3\xF7.txt", "readme"));  // 说明.txt
    // All entries need the mark, not just the folder's: each name in the archive is decoded on its
    // own.
    for (RawEntry& entry : entries) {
        entry.made_by = 0x0014;  // MS-DOS host: names in the system's code page
    }
    const fs::path zip = scratch / "archives" / "gb18030.zip";
    write_raw_zip(zip, entries);
    const fs::path target = scratch / "target";
    fs::create_directories(target);
    // These bytes cannot pass for UTF-8: \xD6 opens a two-byte sequence, but \xD0 is no
    // continuation byte. A reader that tried UTF-8 alone would have to fail or damage the comment.
    const std::string old_init = "# \xD6\xD0\xCE\xC4\nimport nuke\n";  // # 中文
    write_bytes(target / "init.py", old_init);

    const Outcome installed =
        run({"--install", "--zip", zip.string(), "--target", target.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    const fs::path plugin = target / fs::path(u8"汉化插件");
    EXPECT_NE(installed.out.find(path_to_utf8(plugin)), std::string::npos) << installed.out;
    EXPECT_EQ(read_bytes(plugin / fs::path(u8"说明.txt")), "readme");
    // Read as GB18030, written back as UTF-8.
    const std::string init = read_bytes(target / "init.py");
    // The user's lines must still come first and be complete; the registration may only follow
    // them.
    EXPECT_EQ(init.rfind("# 中文\nimport nuke\n", 0), 0u) << init;
    EXPECT_NE(init.find("nuke.pluginAddPath('./汉化插件')"), std::string::npos) << init;
}

TEST_F(CommandLine, TheBuiltInSampleInstallsByteForByte) {
    const fs::path target = scratch / "target";
    // Made absolute because the child runs in another folder, where a relative path would lead
    // elsewhere.
    const Outcome result = run({"--install", "--zip", fs::absolute(TWK_SAMPLE_ARCHIVE).string(),
                                "--target", target.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::size_t files = 0;
    // Walks the source, not the installed copy: a file that is missing or altered is noticed, an
    // extra one in the target is not.
    for (const auto& entry : fs::recursive_directory_iterator(TWK_SAMPLE_SOURCE)) {
        const fs::path installed =
            target / "Tarnwick" / fs::relative(entry.path(), TWK_SAMPLE_SOURCE);
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_bytes(installed), read_bytes(entry.path())) << installed;
            ++files;
        } else {
            EXPECT_TRUE(fs::is_directory(installed)) << installed;
        }
    }
    // Guards against an empty sample folder, with which the loop would check nothing and still
    // pass.
    EXPECT_GE(files, 3u);
}

// Tries 2 x 2 x 3 = 12 combinations, installing into t0 to t11. Each command line first gives the
// wrong action, an archive that does not exist and the target "ignored", then the right values in
// the same spelling; success shows that the later ones won.
TEST_F(CommandLine, EverySpellingWorksAndLaterOptionsOverrideEarlierOnes) {
    const fs::path zip = plugin_archive("Tarnwick.zip", "good");
    const std::string bogus = (scratch / "archives/bogus.zip").string();
    int n = 0;
    for (const char* install : {"--install", "/install"}) {
        for (const char* zip_option : {"--zip", "/zip"}) {
            for (const char* target_option : {"--target", "--nuke-dir", "/target"}) {
                const fs::path target = scratch / ("t" + std::to_string(n++));
                const Outcome result =
                    run({"--uninstall", zip_option, bogus, target_option, "ignored", install,
                         zip_option, zip.string(), target_option, target.string()});
                EXPECT_EQ(result.exit_code, 0)
                    << install << zip_option << target_option << result.err;
                EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "good");
            }
        }
    }
    // A run that had used the earlier target would have left this folder below its working folder.
    EXPECT_FALSE(fs::exists(scratch / "cwd/ignored"));

    const fs::path target = scratch / "t0";
    const Outcome removed = run({"--install", "--uninstall", "--target", target.string()});
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    // The plug-in is already gone from t0, so this also shows that uninstalling twice still
    // reports completion.
    const Outcome slash_removed = run({"/install", "/uninstall", "/target", target.string()});
    EXPECT_EQ(slash_removed.out.rfind("卸载完成。", 0), 0u);
}

TEST_F(CommandLine, FailuresGoToStandardErrorAfterThePrefixWithExitCodeOne) {
    const fs::path flat = scratch / "archives/flat.zip";
    // An empty folder name puts the plug-in's files at the top of the archive, where they do not
    // count as a plug-in folder.
    write_zip(flat, plugin_files(""));
    // Messages name the main spelling whichever was typed: "/zip" is reported as --zip,
    // "--nuke-dir" as --target. An option takes the next argument even if it looks like an option,
    // so "--zip --target" looks for an archive called "--target". Paths are shown tidied:
    // "rel/./missing.zip" becomes "rel/missing.zip".
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--install", "--zip"}, PREFIX + "参数 --zip 后面缺少文件路径。\n"},
        {{"--zip"}, PREFIX + "参数 --zip 后面缺少文件路径。\n"},
        {{"/zip"}, PREFIX + "参数 --zip 后面缺少文件路径。\n"},
        {{"--nuke-dir"}, PREFIX + "参数 --target 后面缺少目录路径。\n"},
        {{"--uninstall", "/target"}, PREFIX + "参数 --target 后面缺少目录路径。\n"},
        {{"--install", "--zip", "--target", "D:\\x"}, PREFIX + "找不到插件压缩包：--target\n"},
        {{"--install", "--zip", "rel/./missing.zip"},
         PREFIX + "找不到插件压缩包：" + fs::path("rel/missing.zip").make_preferred().string() +
             "\n"},
        {{"--install", "--zip", flat.string()},
         PREFIX + "压缩包中没有找到有效插件目录。\n"
                  "要求 zip 内至少存在一个目录同时包含 __init__.py、init.py、menu.py。\n"},
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.args);
        EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    }
    // Several cases give no target, so a failure that came too late would show up as a default
    // folder in the home.
    EXPECT_FALSE(fs::exists(scratch / "home/.nuke"));
    EXPECT_FALSE(fs::exists(scratch / "cwd/D:\\x"));
}

TEST_F(CommandLine, WithoutStandardErrorTheFailureGoesToStandardOutput) {
    const Outcome result = run({"--zip"}, true);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, PREFIX + "参数 --zip 后面缺少文件路径。\n");
}

// An empty string counts as an option not given: the archive is then looked for beside the
// executable, and the target becomes .nuke in the home folder.
TEST_F(CommandLine, EmptyValuesFallBackToTheDefaults) {
    const fs::path beside = executable_beside({"Tarnwick-2.zip"});
    exe = beside;
    const Outcome result = run({"--install", "--zip", "", "--target", ""});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_bytes(scratch / "home/.nuke/Tarnwick/marker.txt"), "Tarnwick-2.zip");
}

TEST_F(CommandLine, AnArchiveBesideTheExecutableIsFoundWhateverTheCurrentFolder) {
    // Three candidates, one expected winner. The child's working folder holds no archive, so the
    // search must start from the executable's own place.
    exe = executable_beside({"other.zip", "tarnwick.ZIP", "Tarnwick-2.zip"});
    const fs::path target = scratch / "target";
    const Outcome result = run({"--install", "--target", target.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "Tarnwick-2.zip");
}

TEST_F(CommandLine, NoArchiveAnywhereIsAnError) {
    exe = executable_beside({});
    // A near miss: the extension only begins with ".zip" and must not be accepted.
    write_bytes(scratch / "app/notes.zipx", "x");
    const Outcome result = run({"--install", "--target", (scratch / "target").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, PREFIX + "未指定 --zip，且程序目录下没有找到可用 zip。\n");
    EXPECT_FALSE(fs::exists(scratch / "target"));
}

TEST_F(CommandLine, UninstallIgnoresTheArchiveOption) {
    const fs::path zip = plugin_archive("Tarnwick.zip", "v1");
    const fs::path target = scratch / "target";
    ASSERT_EQ(run({"--install", "--zip", zip.string(), "--target", target.string()}).exit_code, 0);
    // Nothing creates x.zip, so an uninstall that tried to open it would fail here.
    const Outcome removed = run({"--uninstall", "--zip", "x.zip", "--target", target.string()});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
}

// Without --plugin an uninstall takes the plug-in init.py registers first; a
// deployment that removes one plug-in of several names it.
TEST_F(CommandLine, PluginNamesTheFolderAnUninstallRemovesWhateverInitPyRegistersFirst) {
    const fs::path tool = scratch / "archives" / "OtherTool.zip";
    write_zip(tool, plugin_files("OtherTool"));
    const fs::path zip = plugin_archive("Tarnwick.zip", "v1");
    struct Case {
        std::vector<std::string> options;
        std::string removed;
    };
    // An empty name acts like no name, and a path is reduced to its last part: "plugins/Tarnwick"
    // removes Tarnwick.
    const Case cases[] = {
        {{}, "OtherTool"},
        {{"--plugin", ""}, "OtherTool"},
        {{"--plugin", "Tarnwick"}, "Tarnwick"},
        {{"/plugin", "plugins/Tarnwick"}, "Tarnwick"},
        {{"--plugin", "OtherTool", "--json"}, "OtherTool"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A fresh target per case, because the uninstall at the end of the loop uses it up.
        const fs::path target = scratch / ("target" + std::to_string(++index));
        // The order matters: OtherTool goes in first, and the cases without a name expect it to be
        // the one removed.
        for (const fs::path& archive : {tool, zip}) {
            ASSERT_EQ(run({"--install", "--zip", archive.string(), "--target", target.string()})
                          .exit_code,
                      0);
        }
        const std::string kept = c.removed == "Tarnwick" ? "OtherTool" : "Tarnwick";
        std::vector<std::string> args = {"--uninstall", "--target", target.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());

        std::vector<std::string> dry_run = args;
        // The plan is asked for with the same arguments as the real run below, so both must settle
        // on the same plug-in. In the last case --json is then given twice, which has to be
        // accepted.
        dry_run.insert(dry_run.end(), {"--dry-run", "--json"});
        const std::string before = read_bytes(target / "init.py");
        const Outcome planned = run(dry_run);
        EXPECT_EQ(planned.exit_code, 0) << planned.out;
        EXPECT_NE(planned.out.find("\"plugin_name\":\"" + c.removed + "\""), std::string::npos)
            << planned.out;
        // A dry run may only report; init.py has to stay identical to the byte.
        EXPECT_EQ(read_bytes(target / "init.py"), before);

        const Outcome removed = run(args);
        EXPECT_EQ(removed.exit_code, 0) << removed.err;
        EXPECT_FALSE(fs::exists(target / c.removed)) << ::testing::PrintToString(c.options);
        EXPECT_TRUE(fs::exists(target / kept / "init.py"));
        // Exactly one registration may remain: the removed plug-in's is gone and the other's is
        // neither lost nor doubled.
        EXPECT_EQ(registered_plugin_names(read_bytes(target / "init.py")),
                  std::vector<std::string>{kept})
            << ::testing::PrintToString(c.options);
    }
}

TEST_F(CommandLine, RelativeTargetsAreTakenAsTypedBelowTheCurrentFolder) {
    const fs::path zip = plugin_archive("Tarnwick.zip", "v1");
    const Outcome result = run({"--install", "--zip", zip.string(), "--target", "plugins/nk"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The backup folder's name differs from run to run, so it is read from disk before the
    // expected message is put together.
    const std::string stamp = fs::path(backup_of(scratch / "cwd/plugins/nk")).filename().string();
    // Shown in the platform's own form: plugins\nk\Tarnwick on Windows.
    const auto shown = [](const std::string& path) {
        return fs::path(path).make_preferred().string();
    };
    EXPECT_EQ(result.out, "安装完成。\n插件目录：" + shown("plugins/nk/Tarnwick") + "\ninit.py：" +
                              shown("plugins/nk/init.py") + "\n备份目录：" +
                              shown("plugins/nk/.twk_installer_backups/" + stamp) + "\n");

    // No shell stands between the test and the child, so "~" arrives as typed. It is an ordinary
    // folder name here, not the home folder.
    const Outcome tilde = run({"--install", "--zip", zip.string(), "--target", "~/nk"});
    EXPECT_EQ(tilde.exit_code, 0) << tilde.err;
    EXPECT_TRUE(fs::exists(scratch / "cwd/~/nk/Tarnwick/menu.py"));
    EXPECT_FALSE(fs::exists(scratch / "home/nk"));
}

}  // namespace
}  // namespace twk::test
