// Every path of a plug-in must fit below the backup folder too, not only
// below the target: a plug-in that fits only below the target installs, and
// then every later backup of it fails, so the user can neither upgrade nor
// remove it. The install checks it, knowing the target, before anything is
// written (the rule itself: tests/engine/name_rules_test.cpp).
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/restore.h"
#include "core/text/path_rules.h"
#include "core/text/utf8_path.h"
#include "engine_fixture.h"

#include <regex>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)

// A relative path of names of at most 100 characters ('d', and `last` at the
// end) that makes `base`, a separator and the path exactly `length` long.
std::string path_making(std::string_view base, std::size_t length, const std::string& last) {
    std::size_t remaining = length - base.size() - 1 - last.size();
    std::string path;
    while (remaining > 0) {
        // Each name takes its length and a separator; never leave a single one.
        const std::size_t name = remaining - 1 > 100 && remaining - 101 != 1 ? 100 : remaining - 1;
        path += std::string(name, 'd') + "/";
        remaining -= name + 1;
    }
    return path + last;
}

// A folder below `base` whose absolute path is exactly `length` bytes long.
fs::path folder_of_length(const fs::path& base, std::size_t length) {
    const std::string start = fs::absolute(base).string();
    return start + "/" + path_making(start, length, "t");
}

#endif

class BackupPaths : public EngineTest {};

// The limits as the message counts them: bytes of a whole path on Linux;
// UTF-16 units on Windows, where a folder's path has less room than a file's.
#if defined(_WIN32)
const std::string UNIT = " 个字符";
#else
const std::string UNIT = " 字节";
#endif

std::string counts(std::size_t limit) {
    return "它有 " + std::to_string(limit + 1) + UNIT + "，超过系统允许的 " +
           std::to_string(limit) + UNIT;
}

TEST_F(BackupPaths, APluginThatWouldNotFitBelowTheBackupFolderIsRefusedBeforeAnythingIsWritten) {
    // Below the backup folder a plug-in file is 49 bytes longer than in the
    // target: "/.twk_installer_backups/" (24), the stamp (15), "/" and
    // "/Tarnwick/" (10); 4 more stay free for the number of a later backup of
    // the same second (".999").
    text::PathLimits limits = text::NATIVE_PATH_LIMITS;
    limits.path -= 4;
    limits.folder_path -= 4;
#if defined(_WIN32)
    // Windows paths are short: the file's name takes up what is left.
    const fs::path deep = fs::absolute(scratch / "deep").make_preferred();
    const std::string file(limits.path + 1 - 49 - deep.string().size(), 'f');
    const std::string folder(limits.folder_path + 1 - 49 - deep.string().size(), 'f');
#else
    const std::string file(200, 'f');
    const std::string folder = file;
    const fs::path deep = folder_of_length(scratch / "deep", limits.path + 1 - 49 - file.size());
#endif
    const fs::path shallow = scratch / "shallow";
    const std::string limit_text = "（系统上限减去同一秒内后续备份编号所需的 4" + UNIT +
                                   "）；请换一个路径更短的目标文件夹，或缩短插件内的路径。";
    const auto shown = [](const std::string& path) {
        return fs::path(path_from_utf8(path)).make_preferred().string();
    };
    const std::string long_name(limits.component + 1, 'n');  // the limit of one name stays
    const struct {
        const char* title;
        fs::path target;
        std::string entry;   // the long entry of the plug-in
        std::string prefix;  // of the message: "" when it installs
        std::string suffix;
    } cases[] = {
        {"fits below the target, one byte too long below the backup folder", deep,
         "Tarnwick/" + file,
         "插件中的路径放进备份文件夹后过长：" + deep.string() + shown("/.twk_installer_backups/"),
         shown("/Tarnwick/" + file) + "\n" + counts(limits.path) + limit_text},
        {"a folder entry", deep, "Tarnwick/" + folder + "/",
         "插件中的路径放进备份文件夹后过长：" + deep.string() + shown("/.twk_installer_backups/"),
         shown("/Tarnwick/" + folder) + "\n" + counts(limits.folder_path) + limit_text},
        {"a name longer than the file system holds", shallow, "Tarnwick/" + long_name,
         "插件中的名字过长：“" + long_name + "”。\n", counts(limits.component) + "。"},
        {"just fits below the backup folder", deep, "Tarnwick/" + file.substr(1), "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        write_old_install(c.target);
        const Tree before = snapshot(c.target);
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(c.entry.back() == '/' ? zip_folder(c.entry) : zip_file(c.entry, "x"));
        const fs::path zip = archive("long" + std::to_string(n++) + ".zip", items);

        if (c.prefix.empty()) {
            // It installs, and the operations right after it, in the same
            // second as fast as they run, back it up into numbered folders.
            install_from_zip(zip, c.target);
            EXPECT_EQ(read_bytes(c.target / c.entry), "x");
            const UninstallResult removed = uninstall_plugin(c.target);
            EXPECT_EQ(read_bytes(removed.backup_dir / c.entry), "x");
            EXPECT_FALSE(fs::exists(c.target / "Tarnwick"));
            // Each restore undoes the one before: an odd count puts it back.
            for (int i = 0; i < 11; ++i) {
                restore_backup(c.target);
            }
            EXPECT_EQ(read_bytes(c.target / c.entry), "x");
            continue;
        }
        const std::string text =
            failure_text<InstallerError>([&] { install_from_zip(zip, c.target); });
        ASSERT_GE(text.size(), c.prefix.size() + c.suffix.size()) << text;
        EXPECT_EQ(text.substr(0, c.prefix.size()), c.prefix);
        EXPECT_EQ(text.substr(text.size() - c.suffix.size()), c.suffix);
        const std::string stamp =
            text.substr(c.prefix.size(), text.size() - c.prefix.size() - c.suffix.size());
        EXPECT_TRUE(stamp.empty() || std::regex_match(stamp, std::regex("[0-9]{8}_[0-9]{6}")))
            << stamp;
        // Nothing written: no backup, the old plug-in and init.py as they were.
        EXPECT_EQ(snapshot(c.target), before);
        EXPECT_TRUE(leftovers().empty());
        fs::remove_all(c.target);
    }
}

}  // namespace
}  // namespace twk::test
