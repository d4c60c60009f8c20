// What --status reads: every registration block and whether its folder is
// there, the unmarked block of early installers, every backup with its
// operation and size, and nothing changed on disk.
#include "core/status.h"

#include "core/files/backup_manifest.h"
#include "core/files/disk_space.h"
#include "core/initpy/init_text.h"
#include "core/operations.h"
#include "engine_fixture.h"
#include "undo_support.h"

#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

class Status : public EngineTest {};

// Gives the expected backup sizes without going through read_status. A plain file counts as
// itself, and a folder counts as the sum of the regular files at any depth. The path must exist,
// since the iterator throws on a missing one.
std::uintmax_t bytes_below(const fs::path& path) {
    if (fs::is_regular_file(path)) {
        return fs::file_size(path);
    }
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        // Folder entries add 0, so the total is file bytes alone and does not depend on what the
        // file system reports for a directory.
        total += entry.is_regular_file() ? entry.file_size() : 0;
    }
    return total;
}

TEST_F(Status, ListsEveryBlockTheLegacyBlockAndEveryBackupWithoutChangingAnything) {
    const fs::path t = scratch / "target";
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    items.push_back(zip_file("Tarnwick/big.bin", std::string(5000, 'x')));
    install_from_zip(archive("t.zip", items), t);
    // Taken while the install's backup is the only one, so the choice of the newest does not
    // depend on how the hand-made folders below are sorted.
    const BackupEntry install_backup = newest_backup_entry(t);
    // The user's lines, a block of a plug-in whose folder is gone, one whose
    // folder cannot be read from it, and what an early installer wrote.
    write_bytes(t / "init.py", read_bytes(t / "init.py") + "\n" + build_init_block("Gone") +
                                   "\n# >>> Tarnwick plugin one-click installer starting. >>>\n"
                                   "print('no path here')\n"
                                   "# <<< Tarnwick plugin one-click installer finished. <<<\n\n" +
                                   build_legacy_block("Early"));
    fs::create_directories(t / "Early");
    const fs::path backups = t / ".twk_installer_backups";
    // This backup has no manifest and 5 + 10 = 15 bytes in two files, one of them in a subfolder,
    // so the expected size needs a recursive count.
    write_text(backups / "20200101_000000/init.py.bak", "12345");
    write_text(backups / "20200101_000000/Tarnwick/a.py", "1234567890");
    // The text is not valid JSON. It is 7 bytes long, and those bytes still count towards the size
    // of the backup.
    write_text(backups / "20210101_000000/manifest.json", "{broken");
    // Must follow the last set-up write. It covers the whole scratch folder with file times, so a
    // write by read_status beside the target would show as well.
    const Tree before = snapshot_with_times(scratch.path());

    const TargetStatus status = read_status(t);

    EXPECT_EQ(snapshot_with_times(scratch.path()), before);
    EXPECT_TRUE(status.target_exists);
    EXPECT_TRUE(status.init_py_exists);
    ASSERT_EQ(status.blocks.size(), 3u);
    EXPECT_EQ(status.blocks[0].package_dir_name, "Tarnwick");
    EXPECT_TRUE(status.blocks[0].plugin_dir_exists);
    EXPECT_EQ(status.blocks[1].package_dir_name, "Gone");
    EXPECT_FALSE(status.blocks[1].plugin_dir_exists);
    // A marked block whose folder cannot be read is kept with an empty name instead of being
    // dropped.
    EXPECT_EQ(status.blocks[2].package_dir_name, "");
    ASSERT_EQ(status.legacy_blocks.size(), 1u);
    EXPECT_EQ(status.legacy_blocks[0].package_dir_name, "Early");
    EXPECT_TRUE(status.legacy_blocks[0].plugin_dir_exists);

    // Backups come oldest first: the ids of 2020 and 2021 precede the one the install made just
    // now.
    ASSERT_EQ(status.backups.size(), 3u);
    EXPECT_EQ(status.backups[0].entry.id, "20200101_000000");
    // An absent manifest and a damaged one are told apart: here the optional is empty, while the
    // next entry sets manifest_damaged.
    EXPECT_FALSE(status.backups[0].manifest.has_value());
    EXPECT_EQ(status.backups[0].size, 15u);
    EXPECT_EQ(status.backups[1].entry.id, "20210101_000000");
    EXPECT_TRUE(status.backups[1].manifest_damaged);
    EXPECT_EQ(status.backups[1].size, 7u);
    EXPECT_EQ(status.backups[2].entry.id, install_backup.id);
    ASSERT_TRUE(status.backups[2].manifest.has_value());
    EXPECT_EQ(status.backups[2].manifest->operation, "install");
    EXPECT_EQ(status.backups[2].size, bytes_below(install_backup.folder));

    // The time differs on each run, so it is taken from the manifest that was read. That lets the
    // whole message be compared exactly.
    const std::string time = status.backups[2].manifest->time;
    // The message has one line per item: target, init.py, marked blocks in file order, the legacy
    // block, then the backups. The block without a readable folder shows the path of init.py, as
    // there is no plug-in path to show.
    EXPECT_EQ(status.message, "目标文件夹：" + t.string() + "\ninit.py：" + shown(t / "init.py") +
                                  "\n注册块（Tarnwick，插件目录存在）：" + shown(t / "Tarnwick") +
                                  "\n注册块（Gone，插件目录不存在）：" + shown(t / "Gone") +
                                  "\n注册块（未能读出插件目录）：" + shown(t / "init.py") +
                                  "\n旧式注册块（Early，插件目录存在）：" + shown(t / "Early") +
                                  "\n备份 20200101_000000（早期版本的备份，没有清单，15 字节）：" +
                                  shown(backups / "20200101_000000") +
                                  "\n备份 20210101_000000（清单已损坏，7 字节）：" +
                                  shown(backups / "20210101_000000") + "\n备份 " +
                                  install_backup.id + "（安装 Tarnwick，" + time + "，" +
                                  size_text(status.backups[2].size) + "）：" +
                                  install_backup.folder.string());
}

TEST_F(Status, OperationsOfOneSecondAreBackupsOfTheirOwnWithTheirOwnSizes) {
    const fs::path t = scratch / "target";
    // Gives the install an init.py to save, so its backup holds user content too.
    write_text(t / "init.py", "import os\n");
    const InstallResult installed = install_from_zip(archive("p.zip", plugin_files("Tarnwick")), t);
    const UninstallResult removed = uninstall_plugin(t);
    const TargetStatus status = read_status(t);
    ASSERT_EQ(status.backups.size(), 2u);
    EXPECT_EQ(status.backups[0].entry.id, installed.backup_dir.filename().string());
    EXPECT_EQ(status.backups[0].manifest->operation, "install");
    EXPECT_EQ(status.backups[0].size, bytes_below(installed.backup_dir));
    EXPECT_EQ(status.backups[1].entry.id, removed.backup_dir.filename().string());
    EXPECT_EQ(status.backups[1].manifest->operation, "uninstall");
    EXPECT_EQ(status.backups[1].size, bytes_below(removed.backup_dir));
    // The uninstall finds a plug-in folder in place that the install did not find, so it has more
    // to save. Sizes mixed up between the two entries would fail here.
    EXPECT_GT(status.backups[1].size, status.backups[0].size);
}

TEST_F(Status, AMissingTargetIsReportedAndNotCreated) {
    const fs::path t = scratch / "missing";
    const TargetStatus status = read_status(t);
    // Checked straight after the read, because looking at a status must not create the folder it
    // was asked about.
    EXPECT_FALSE(fs::exists(t));
    EXPECT_FALSE(status.target_exists);
    EXPECT_FALSE(status.init_py_exists);
    EXPECT_TRUE(status.blocks.empty());
    EXPECT_TRUE(status.backups.empty());
    EXPECT_EQ(status.message, "目标文件夹不存在：" + t.string() + "\ninit.py 不存在：" +
                                  shown(t / "init.py") + "\n没有注册块：" + shown(t / "init.py") +
                                  "\n没有备份：" + shown(t / ".twk_installer_backups"));
}

TEST(RegisteredPluginNames, MarkedBlocksFirstThenUnmarkedOnesEachOnce) {
    // Early stands first in the text but must come last, since marked blocks take precedence. B
    // and A keep their order of first appearance, not the alphabetical one, and the second B and
    // second Early add nothing.
    const std::string text = "import os\n" + build_legacy_block("Early") + "\n" +
                             build_init_block("B") + build_init_block("A") + build_init_block("B") +
                             build_legacy_block("Early");
    EXPECT_EQ(registered_plugin_names(text), (std::vector<std::string>{"B", "A", "Early"}));
    EXPECT_TRUE(registered_plugin_names("import os\n").empty());
}

}  // namespace
}  // namespace twk::test
