// One rule for the plug-in folder's name on both sides: install writes it
// into the registration block, uninstall reads it back to know what to
// remove. Names that would not come back as themselves, or that collide with
// the installer's own entries, are refused at inspection before anything is
// written; an uninstall whose block registers another folder than the one it
// would remove stops without changing anything.
#include "core/archive/inspection.h"
#include "core/cli/cli.h"
#include "core/constants.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/restore.h"
#include "core/status.h"
#include "core/text/utf8_path.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <algorithm>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const char* const DOTS = "目录名不能是“.”或“..”：它们指的是目标文件夹本身或它的上级。";
const char* const CONTROL = "目录名不能含有控制字符或换行。";
const char* const WHITE_SPACE =
    "目录名的开头和结尾不能是空白字符（空格、不换行空格、全角空格等）：卸载时读回的名字会去掉它们，"
    "指向的就是另一个文件夹了。";
const char* const MARKER = "目录名不能含有安装器注册块的标记文字。";
const char* const OWN_ENTRY =
    "目录名与安装器在目标文件夹中自己的文件或文件夹同名（.twk_installer*、init.py、"
    "init.py.twk-*.tmp，不分大小写）。";

const std::string START(INIT_BLOCK_START);
const std::string END(INIT_BLOCK_END);

std::string refusal(const std::string& shown, const char* reason) {
    return "插件目录名无效：“" + shown + "”。\n" + reason;
}

class PluginDirNames : public EngineTest {};

TEST_F(PluginDirNames, RefusedAtInspectionBeforeAnythingIsWritten) {
    const struct {
        std::string folder;  // the plug-in folder's path in the archive
        std::string message;
    } cases[] = {
        {"Tarnwick ", refusal("Tarnwick ", WHITE_SPACE)},
        {" Tarnwick", refusal(" Tarnwick", WHITE_SPACE)},
        {"Tarnwick\u00a0", refusal("Tarnwick\\xa0", WHITE_SPACE)},
        {"Tarnwick\u3000", refusal("Tarnwick\\u3000", WHITE_SPACE)},
        {"pkg/\u2003Tarnwick", refusal("\\u2003Tarnwick", WHITE_SPACE)},
        {"Tarn\twick", refusal("Tarn\\twick", CONTROL)},
        {"Tarn\x01wick", refusal("Tarn\\x01wick", CONTROL)},
        {"Tarnwick\u0085", refusal("Tarnwick\\x85", CONTROL)},
        {"Tarn\u2028wick", refusal("Tarn\\u2028wick", CONTROL)},
        // libzip reads the NUL as a space (1.7) or refuses the archive (later
        // versions); the entry is named either way.
        {std::string("Tarn\0wick", 9),
         "压缩包中的条目名含有控制字符：“Tarn\\x00wick/__init__.py”。\n"
         "条目名不能含有控制字符或换行，请重新打包。"},
        {"pkg/.", refusal(".", DOTS)},
        {"pkg/..", refusal("..", DOTS)},
        {START, refusal(START, MARKER)},
        {"x" + END, refusal("x" + END, MARKER)},
        {".twk_installer_backups", refusal(".twk_installer_backups", OWN_ENTRY)},
        {"pkg/.TWK_Installer_Backups", refusal(".TWK_Installer_Backups", OWN_ENTRY)},
        {".twk_installer.lock", refusal(".twk_installer.lock", OWN_ENTRY)},
        {"init.py", refusal("init.py", OWN_ENTRY)},
        {"INIT.PY", refusal("INIT.PY", OWN_ENTRY)},
        {"init.py.twk-0123456789.tmp", refusal("init.py.twk-0123456789.tmp", OWN_ENTRY)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<RawEntry> entries = raw_plugin_files(c.folder);
        for (RawEntry& entry : entries) {
            const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                           [](char ch) { return (ch & 0x80) == 0; });
            entry.flags = ascii ? 0 : 0x0800;
        }
        const fs::path zip = scratch / "archives" / ("name" + std::to_string(n) + ".zip");
        write_raw_zip(zip, entries);

        // The user's own folder of the trimmed name, their init.py, and an
        // earlier backup.
        const fs::path target = scratch / ("target" + std::to_string(n++));
        write_text(target / "Tarnwick/mine.txt", "the user's own folder\n");
        write_text(target / "init.py", "user init\n");
        write_text(target / ".twk_installer_backups/20240101_000000/init.py.bak", "earlier\n");
        const Tree before = snapshot(target);

        EXPECT_EQ(failure_text<InstallerError>([&] { inspect_plugin_zip(zip); }), c.message);
        EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(zip, target); }), c.message);
        EXPECT_EQ(snapshot(target), before);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(PluginDirNames, UninstallGoesByTheLastComponentAndSaysWhichBlocksAndFolder) {
    // Blocks as earlier installers wrote them, or as edited by hand, whose
    // value normalizes to "Tarnwick" without being it: they belong to
    // "Tarnwick", so the uninstall removes them and <target>/Tarnwick, whether
    // the name is read from init.py (the command line) or given (the window),
    // and says so. The folder the value names stays; the backup keeps what
    // went, and a restore brings it back.
    const std::pair<std::string, std::string> cases[] = {
        {"Tarnwick ", "Tarnwick "},
        {" Tarnwick", " Tarnwick"},
        {"Tarnwick\u00a0", "Tarnwick\\xa0"},
        {"Tarnwick\u3000", "Tarnwick\\u3000"},
        {"\u3000Tarnwick", "\\u3000Tarnwick"},
        {"plugins/Tarnwick", "plugins/Tarnwick"},
        {"Tarnwick/", "Tarnwick/"},
        {"x\\Tarnwick", "x\\Tarnwick"},
    };
    for (const auto& [registered, visible] : cases) {
        for (const std::optional<std::string>& given :
             {std::optional<std::string>(), std::optional<std::string>("Tarnwick")}) {
            SCOPED_TRACE(registered + (given ? " (name given)" : ""));
            const fs::path target = scratch / "target";
            fs::remove_all(target);
            write_text(target / "Tarnwick/mine.txt", "the folder of the name\n");
            std::string installed = registered;
            std::replace(installed.begin(), installed.end(), '\\', '/');
            // Windows holds no folder whose name ends in a space: the block
            // registers one all the same.
            const bool registered_folder =
                text::NATIVE_PATH_STYLE == text::PathStyle::posix ||
                !text::windows_name_fault(path_from_utf8(installed).filename().string());
            if (registered_folder) {
                write_text(target / path_from_utf8(installed) / "__init__.py", "# installed\n");
            }
            write_text(target / "init.py", "import os\n\n" + build_init_block(registered));
            const Tree before = snapshot(target);

            const UninstallResult result = uninstall_plugin(target, given);

            EXPECT_EQ(result.package_dir_name, "Tarnwick");
            EXPECT_FALSE(fs::exists(target / "Tarnwick"));
            if (registered_folder && path_from_utf8(installed).lexically_normal() !=
                                         fs::path("Tarnwick/").lexically_normal()) {
                EXPECT_EQ(read_bytes(target / path_from_utf8(installed) / "__init__.py"),
                          "# installed\n");
            }
            EXPECT_EQ(read_bytes(target / "init.py"), "import os\n");
            EXPECT_EQ(result.message,
                      "卸载完成。\n插件目录已移除：" + shown(target / "Tarnwick") +
                          "\ninit.py 已清理安装器注册块：" + shown(target / "init.py") +
                          "\n备份目录：" + result.backup_dir.string() + "\ninit.py 中登记“" +
                          visible + "”的注册块按最后一级目录名属于插件目录“Tarnwick”，随之移除。");
            EXPECT_EQ(read_bytes(result.backup_dir / "Tarnwick/mine.txt"),
                      "the folder of the name\n");

            restore_backup(target);
            Tree after = snapshot(target);
            std::erase_if(after, [](const auto& item) {
                return item.first.rfind(".twk_installer_backups", 0) == 0;
            });
            EXPECT_EQ(after, before);
        }
    }

    // Where a block registers the folder itself, that folder is the installed
    // one: it goes with every block of the name, and a folder another block
    // registers stays.
    const fs::path target = scratch / "exact";
    write_text(target / "Tarnwick/__init__.py", "# installed\n");
    write_text(target / "Tarnwick\u3000/__init__.py", "# installed earlier\n");
    write_text(target / "Other/keep.txt", "kept\n");
    write_text(target / "init.py", "import os\n\n" + build_init_block("Tarnwick") + "\n" +
                                       build_init_block("Tarnwick\u3000") + "\n" +
                                       build_init_block("Other"));
    const UninstallResult result = uninstall_plugin(target);
    EXPECT_EQ(result.package_dir_name, "Tarnwick");
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_EQ(read_bytes(target / "Tarnwick\u3000/__init__.py"), "# installed earlier\n");
    EXPECT_EQ(read_bytes(target / "init.py"), "import os\n\n" + build_init_block("Other"));
}

}  // namespace
}  // namespace twk::test

namespace twk::test {
namespace {

// A name the rule lets through on this platform is one that every later step
// reads back: the manifest of its install, the status, a restore, and the
// JSON report, which ends the run as the text does. "a:b" is such a name on
// Linux; Windows refuses it at inspection, as everything else there would.
TEST_F(PluginDirNames, ANameInspectionPassesEveryLaterStepReadsBack) {
    std::vector<RawEntry> entries = raw_plugin_files("a:b");
    const fs::path zip = scratch / "archives" / "colon.zip";
    write_raw_zip(zip, entries);
    const fs::path target = scratch / "target";
    write_text(target / "init.py", "user init\n");
    if (text::NATIVE_PATH_STYLE == text::PathStyle::windows) {
        expect_refused_before_writing(
            zip, target,
            refusal("a:b", "目录名不能含有 Windows 文件名不允许的字符 < > : \" | ? *。"));
        return;
    }
    const Tree before = snapshot(target);
    EXPECT_EQ(run_cli({"--install", "--json", "--zip", path_to_utf8(zip), "--target",
                       path_to_utf8(target)}),
              0);
    EXPECT_TRUE(fs::is_directory(target / "a:b"));
    const TargetStatus status = read_status(target);
    ASSERT_EQ(status.backups.size(), 1u);
    EXPECT_FALSE(status.backups.front().manifest_damaged);
    ASSERT_TRUE(status.backups.front().manifest);
    EXPECT_EQ(status.backups.front().manifest->package_dir_name, "a:b");

    restore_backup(target);
    Tree after = snapshot(target);
    std::erase_if(
        after, [](const auto& item) { return item.first.rfind(".twk_installer_backups", 0) == 0; });
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace twk::test
