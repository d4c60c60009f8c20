/*
 * Installs archives built on the spot into scratch folders, uninstalls again, and compares files,
 * backups, results and messages with exact expectations. The cases follow the engine's order:
 * inspection can refuse before the target is touched, then the backup is made, then the plug-in
 * folder is unpacked and replaced, and init.py is written after that. What a failure leaves behind
 * depends on how far that order got, so the failure cases check the target against its earlier
 * state. The permission cases run as an unprivileged user and hand their findings back as one
 * text, which the test compares outside.
 */
#include "backup_check.h"
#include "core/archive/extraction.h"
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/tree_copy.h"
#include "core/initpy/init_file.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "engine_fixture.h"
#include "raw_zip.h"
#include "scoped_environment.h"
#include "snapshot.h"
#include "undo_support.h"

#if defined(_WIN32)
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// The user's home as the system records it, asked another way than the
// installer asks.
fs::path recorded_home() {
#if defined(_WIN32)
    // SHGetFolderPathW is not told the buffer's length and relies on at least MAX_PATH characters,
    // so the array must not be made smaller.
    wchar_t folder[MAX_PATH] = {};
    // EXPECT and not ASSERT: ASSERT leaves the function with a bare return, which does not compile
    // in a function that returns a value.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, folder), S_OK);
    return folder;
#else
    // Reads the password database and not HOME, so the answer still holds while the default-target
    // test has HOME removed.
    return getpwuid(getuid())->pw_dir;
#endif
}

// The list is taken by value, so the caller's own stays as it is. The added items go to the end,
// and tests depend on that order: the later of two duplicates must win, and one entry is read by
// its index.
std::vector<ZipItem> with(std::vector<ZipItem> items, const std::vector<ZipItem>& more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The complete text of a successful install into an existing or new target, so that a changed
// line, order or separator fails the comparison.
std::string install_message(const fs::path& target, const fs::path& backup) {
    return "安装完成。\n插件目录：" + shown(target / "Tarnwick") + "\ninit.py：" +
           shown(target / "init.py") + "\n备份目录：" + backup.string();
}

class Install : public EngineTest {
  protected:
    // Names the folder without creating it: a test that writes nothing there first installs into a
    // target that does not exist yet.
    fs::path target() const { return scratch / "target"; }
};

TEST_F(Install, FirstInstallCreatesTargetPluginInitAndAnEmptyBackup) {
    std::string large(300'000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The pattern repeats every 251 bytes (0, 138, 25, ...). That is no divisor of a power of
        // two, so a buffer-sized block that is lost, doubled or swapped shifts the pattern and
        // shows in the comparison.
        large[i] = static_cast<char>((i * 7919) % 251);
    }
    ZipItem stored = zip_file("Tarnwick/stored.bin", large);
    // The same bytes go in once stored and once deflated, so both ways of reading an entry are
    // held to the same result.
    stored.deflate = false;
    ZipItem old = zip_file("Tarnwick/old-time.txt", "dated");
    old.mtime = 946'684'800;  // 2000-01-01: must not reach the installed file
    const fs::path zip = archive(
        "Tarnwick.zip", with(plugin_files("Tarnwick"),
                             {zip_file("README.txt", "outside"), zip_folder("Tarnwick/empty/"),
                              zip_file("Tarnwick/deflated.bin", large), stored, old}));

    // Taken before the install, as the lower bound for the time of an installed file further down.
    const auto before = fs::file_time_type::clock::now();
    const InstallResult result = install_from_zip(zip, target());

    const fs::path plugin = target() / "Tarnwick";
    EXPECT_EQ(result.plugin_dir, plugin);
    EXPECT_EQ(result.init_py, target() / "init.py");
    EXPECT_EQ(result.package_dir_name, "Tarnwick");
    // The result names the archive with links and dots resolved, so the expectation has to go
    // through fs::canonical too; the plain path could differ where the scratch folder is reached
    // through a link.
    EXPECT_EQ(result.zip_path, fs::canonical(zip));
    EXPECT_EQ(result.backup_dir.parent_path(), target() / ".twk_installer_backups");
    // Nothing was there to save: the backup holds only a manifest saying so,
    // and the record of what the install put in place.
    EXPECT_EQ(snapshot(result.backup_dir).size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(result.backup_dir / "installed.json"));
    EXPECT_EQ(manifest_summary(result.backup_dir / "manifest.json"),
              "install Tarnwick; init.py: none; plug-in folder: none");
    EXPECT_EQ(result.message, install_message(target(), result.backup_dir));

    // The whole map is compared, so an extra file fails as surely as a missing one. The empty
    // folder has to survive as an entry of its own, and README.txt, which lies outside the plug-in
    // folder in the archive, must not appear.
    EXPECT_EQ(snapshot(plugin), (std::map<std::string, std::string>{
                                    {"__init__.py", "# package\n"},
                                    {"init.py", "print('init')\n"},
                                    {"menu.py", "print('menu')\n"},
                                    {"empty", "<folder>"},
                                    {"deflated.bin", large},
                                    {"stored.bin", large},
                                    {"old-time.txt", "dated"},
                                }));
    // The five seconds allow for file systems that keep times more coarsely than the clock. The
    // archive's date of 2000 stays far outside that margin.
    EXPECT_GE(fs::last_write_time(plugin / "old-time.txt"), before - std::chrono::seconds(5));
    // "none" differs from the plug-in's name, so the answer Tarnwick must have been found in the
    // target and not handed back from the argument.
    EXPECT_EQ(infer_installed_plugin_name(target(), "none"), "Tarnwick");
    EXPECT_FALSE(fs::exists(target() / "README.txt"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, ReinstallReplacesThePluginAndTheBlockAndBacksUpBoth) {
    install_from_zip(
        archive("v1.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/only-v1.txt", "v1")})),
        target());
    const std::string user_lines = "# my own line\nimport os\n";
    write_text(target() / "user.txt", "");
    const std::string init_after_first = read_bytes(target() / "init.py");
    // The user's lines go in front of the installer's block, so the second install has to find the
    // block further down and replace it there, leaving the lines above alone.
    write_bytes(target() / "init.py", user_lines + init_after_first);
    // Must be taken before the second install replaces the folder; it is what the backup is
    // compared with.
    const auto old_plugin = snapshot(target() / "Tarnwick");

    const InstallResult second = install_from_zip(
        archive("v2.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/only-v2.txt", "v2")})),
        target());

    EXPECT_FALSE(fs::exists(target() / "Tarnwick/only-v1.txt"));
    EXPECT_EQ(read_bytes(target() / "Tarnwick/only-v2.txt"), "v2");
    EXPECT_EQ(snapshot(second.backup_dir / "Tarnwick"), old_plugin);
    const std::string backed_up_init = read_bytes(second.backup_dir / "init.py.bak");
    // The backup holds init.py as it stood just before this install, with the user's lines and the
    // first install's block, not the rewritten file.
    EXPECT_EQ(backed_up_init, user_lines + init_after_first);
    const std::string init = read_bytes(target() / "init.py");
    // One start marker means that the old block was replaced; a block merely added would make it
    // two.
    EXPECT_EQ(count_of(init, "# >>> Tarnwick plugin one-click installer starting. >>>"), 1u);
    EXPECT_NE(init.find("# my own line\nimport os\n"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, InstallsTheFolderInspectionChoseNotAnEarlierNamesake) {
    // The decoy comes first in the archive and has the right folder name, but it holds only
    // __init__.py of the three files a plug-in folder needs. A search for the first folder named
    // Tarnwick would install the decoy.
    const fs::path zip =
        archive("nested.zip", with({zip_file("docs/Tarnwick/__init__.py", "decoy"),
                                    zip_file("docs/Tarnwick/decoy.txt", "decoy")},
                                   with(plugin_files("Tarnwick-1.0/Tarnwick"),
                                        {zip_file("Tarnwick-1.0/Tarnwick/real.txt", "real")})));
    const InstallResult result = install_from_zip(zip, target());
    EXPECT_EQ(result.plugin_dir, target() / "Tarnwick");
    EXPECT_EQ(read_bytes(target() / "Tarnwick/real.txt"), "real");
    // Both folders have an __init__.py, so its text tells which of them was installed: "decoy" or
    // "# package".
    EXPECT_EQ(read_bytes(target() / "Tarnwick/__init__.py"), "# package\n");
    EXPECT_FALSE(fs::exists(target() / "Tarnwick/decoy.txt"));
}

TEST_F(Install, HostileNamesStayInsideTheTemporaryFolder) {
    const fs::path zip = archive(
        "hostile.zip",
        with(plugin_files("Tarnwick"),
             {zip_file("../evil-parent.txt", "evil"), zip_file("/tmp/evil-absolute.txt", "evil"),
              zip_file("C:/evil-drive.txt", "evil"), zip_file("C:\\..\\evil-drive2.txt", "evil"),
              zip_file("\\\\server\\share\\evil-share.txt", "evil"),
              zip_file("Tarnwick/../../../evil-deep.txt", "evil"),
              zip_file("Tarnwick/sub/../inner.txt", "inner")}));
    install_from_zip(zip, target());

    // Every entry lands inside the temporary folder, and only the plug-in
    // folder's share of it reaches the target.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        if (entry.path().filename().string().rfind("evil", 0) == 0) {
            // Tarnwick/../../../evil-deep.txt loses its three ".." parts and becomes
            // Tarnwick/evil-deep.txt. It is the one name of this kind that still begins with the
            // plug-in folder, so it alone is copied to the target.
            EXPECT_EQ(entry.path(), target() / "Tarnwick/evil-deep.txt");
        }
    }
    // Absolute names would land outside the scratch folder, where the walk above does not look, so
    // they are checked by path.
    EXPECT_FALSE(fs::exists("/tmp/evil-absolute.txt"));
    EXPECT_FALSE(fs::exists("/evil-drive.txt"));
    // ".." is dropped, so the entry lands in the plug-in folder's sub-folder.
    EXPECT_EQ(read_bytes(target() / "Tarnwick/sub/inner.txt"), "inner");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, LaterDuplicatesWinAndLinkEntriesBecomeFilesHoldingTheLinkText) {
    // The two entries are written as dupA and dupB and renamed afterwards, because libzip does not
    // add a second entry under a name already in the archive. Both names have four letters, so the
    // patch moves nothing and the offsets in the archive stay right; the checksums cover the
    // contents, not the names.
    ZipItem first = zip_file("Tarnwick/dupA.txt", "first");
    ZipItem second = zip_file("Tarnwick/dupB.txt", "second");
    first.deflate = second.deflate = false;
    // A symlink entry carries the link's target as its content. It has to come out as a regular
    // file with that text, whether the target would lie outside the plug-in folder or, as for
    // link-in, inside it.
    ZipItem link = zip_file("Tarnwick/link-out", "../../../../etc/passwd");
    link.kind = ZipItem::Kind::symlink;
    ZipItem link_in = zip_file("Tarnwick/link-in", "init.py");
    link_in.kind = ZipItem::Kind::symlink;
    const fs::path zip =
        archive("dups.zip", with(plugin_files("Tarnwick"), {first, second, link, link_in}));
    patch_bytes(zip, "dupB", "dupA");

    install_from_zip(zip, target());
    EXPECT_EQ(read_bytes(target() / "Tarnwick/dupA.txt"), "second");
    EXPECT_FALSE(fs::exists(target() / "Tarnwick/dupB.txt"));
    for (const auto& [name, text] :
         {std::pair<const char*, const char*>{"link-out", "../../../../etc/passwd"},
          {"link-in", "init.py"}}) {
        EXPECT_FALSE(fs::is_symlink(target() / "Tarnwick" / name)) << name;
        EXPECT_EQ(read_bytes(target() / "Tarnwick" / name), text) << name;
    }

    // Python's zipfile sees the same archive the same way: a later duplicate.
    ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, "-c",
                         "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                         "print(z.read(z.infolist()[4]).decode(), end='')",
                         tool_path(zip)};
    const CommandResult python = run_process(request);
    EXPECT_EQ(python.output, "second");
}

// Files are written by two threads, each taking the next entry that is free;
// the entries of one file must still be written in archive order, however
// they fall among the others: here each file comes first large, then small,
// so that written side by side the large one would end last and win.
TEST_F(Install, LaterDuplicatesWinAmongManyEntriesWrittenByTwoThreads) {
    // Raw entries take the same name twice directly, with no renaming afterwards as in the test
    // before.
    std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
    const std::string large(200'000, 'L');
    for (int i = 0; i < 150; ++i) {
        const std::string name = "Tarnwick/file" + std::to_string(i) + ".txt";
        // For i = 7 the archive holds file7.txt with 200,000 letters, then file7.txt with "small
        // 7", then other7.txt. The last one gives the second thread an unrelated entry to take.
        // With 150 such groups, an order that holds just by luck is unlikely to pass.
        entries.push_back(raw_entry(name, large));
        entries.push_back(raw_entry(name, "small " + std::to_string(i)));
        entries.push_back(raw_entry("Tarnwick/other" + std::to_string(i) + ".txt", "other"));
    }
    const fs::path zip = scratch / "duplicates.zip";
    write_raw_zip(zip, entries);

    install_from_zip(zip, target());
    for (int i = 0; i < 150; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        EXPECT_EQ(read_bytes(target() / "Tarnwick" / name), "small " + std::to_string(i)) << name;
    }
}

// An archive kept in the plug-in folder it replaces, installed again from
// there: nothing of the installer may hold it open while that folder is
// checked for files held open and moved aside (on Windows an open handle
// would be found, and would keep the folder from being renamed).
TEST_F(Install, AnArchiveInsideThePluginFolderItReplacesInstallsFromThere) {
    const fs::path zip = archive(
        "Tarnwick.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/new.txt", "new")}));
    install_from_zip(zip, target());
    const fs::path inside = target() / "Tarnwick" / "Tarnwick.zip";
    // Put there after the first install, so the file belongs to the old folder and is not part of
    // what the archive itself contains.
    fs::copy_file(zip, inside);

    const InstallResult result = install_from_zip(inside, target());
    EXPECT_EQ(read_bytes(target() / "Tarnwick/new.txt"), "new");
    // Replaced, not merged: the archive is in the backup only.
    EXPECT_FALSE(fs::exists(inside));
    // The backup copies the old folder whole, the archive included, so the user can still get at
    // the archive that the replacement removed.
    EXPECT_EQ(read_bytes(result.backup_dir / "Tarnwick/Tarnwick.zip"), read_bytes(zip));
}

// Encrypted entries in the plug-in folder, as libzip writes them, are
// refused at inspection: nothing is written, not even a backup.
TEST_F(Install, EncryptedEntriesAreRefusedBeforeTheBackup) {
    for (const std::uint16_t method : {ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE}) {
        SCOPED_TRACE(method);
        ZipItem encrypted = zip_file("Tarnwick/secret.txt", "secret");
        encrypted.encryption = method;
        const fs::path zip = archive("encrypted" + std::to_string(method) + ".zip",
                                     with(plugin_files("Tarnwick"), {encrypted}));
        // A folder for each method, so the second round starts from an old install that the first
        // did not touch.
        const fs::path here = scratch / ("target" + std::to_string(method));
        write_old_install(here);
        expect_refused_before_writing(
            zip, here,
            "压缩包条目“Tarnwick/secret.txt”已加密，这里无法解压加密的条目。\n请不加密重新打包。");
    }
}

// What a failed install leaves: the archive's damage, the exact failure and
// the state of init.py, the old plug-in and the backup.
TEST_F(Install, UnreadableEntriesFailAfterTheBackupAndChangeNothingElse) {
    // Stored without compression, the payload stands in the archive as plain text, where
    // patch_bytes can find it. The patch changes one letter at the same length and leaves the
    // recorded CRC alone, so the archive's structure stays valid and just the checksum fails.
    ZipItem damaged = zip_file("Tarnwick/damaged.txt", "CRC-PAYLOAD-0123456789");
    damaged.deflate = false;
    // Too large to be read whole: streamed, and written again by the archive
    // reader once the stream declines.
    ZipItem large = zip_file("Tarnwick/large.bin", "LARGE-PAYLOAD" + std::string(1 << 20, 'x'));
    large.deflate = false;
    const struct {
        const char* title;
        ZipItem entry;
        const char* patch_from;
        const char* patch_to;
        const char* expected_text;
    } cases[] = {
        {"damaged CRC", damaged, "CRC-PAYLOAD", "CRC-PAYLOAX", "CRC error"},
        {"damaged CRC, streamed", large, "LARGE-PAYLOAD", "LARGE-PAYLOAX", "CRC error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path here = scratch / c.title;
        write_text(here / "init.py", "user init\n");
        write_text(here / "Tarnwick/old.txt", "old plugin\n");
        const auto before = snapshot(here);
        const fs::path zip =
            archive(std::string(c.title) + ".zip", with(plugin_files("Tarnwick"), {c.entry}));
        if (c.patch_from != nullptr) {
            patch_bytes(zip, c.patch_from, c.patch_to);
        }
        // Inspection accepts the damaged archive, as it does not check the contents of this entry.
        // That is why the failure below comes after the backup and not before it.
        EXPECT_EQ(inspect_plugin_zip(zip).package_dir_name, "Tarnwick");

        const std::string text = failure_text<ZipError>([&] { install_from_zip(zip, here); });
        EXPECT_NE(text.find(c.expected_text), std::string::npos) << text;
        // The message has to name the entry, not just the kind of damage.
        EXPECT_NE(text.find("Tarnwick/"), std::string::npos) << text;

        auto after = snapshot(here);
        const fs::path backups = here / ".twk_installer_backups";
        // ASSERT, because the next line takes the first entry of this folder, which must exist.
        // Exactly one backup also shows that the failed install did not try a second time.
        ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
        const fs::path backup = fs::directory_iterator(backups)->path();
        EXPECT_EQ(read_bytes(backup / "init.py.bak"), "user init\n");
        EXPECT_EQ(read_bytes(backup / "Tarnwick/old.txt"), "old plugin\n");
        // With the backups folder taken out, the rest must equal the state before: the install may
        // add a backup but change nothing else, and that includes a leftover work folder.
        std::erase_if(after, [](const auto& item) {
            return item.first.rfind(".twk_installer_backups", 0) == 0;
        });
        EXPECT_EQ(after, before);
        EXPECT_TRUE(leftovers().empty());
    }
}

// A system error as the engine passes it on: the step, the system's own
// words and the path. Windows words its errors otherwise: there only the step
// and the path are pinned.
void expect_system_error(const std::string& text, const std::string& step,
                         const std::string& posix_words, const fs::path& path) {
#if defined(_WIN32)
    // The parameter is unused in this branch; the cast keeps the compiler from warning about it.
    static_cast<void>(posix_words);
    // The system's words in the middle are left open, but the step must open the text and the path
    // must close it.
    EXPECT_TRUE(text.starts_with("filesystem error: " + step + ": ") &&
                text.ends_with(" [" + shown(path) + "]"))
        << text;
#else
    EXPECT_EQ(text, "filesystem error: " + step + ": " + posix_words + " [" + path.string() + "]");
#endif
}

TEST_F(Install, FailuresBeforeTheBackupLeaveTheTargetAsItWas) {
    const fs::path good = archive("good.zip", plugin_files("Tarnwick"));
    // The three files lie at the top of the archive with no folder around them, so there is no
    // folder to install.
    const fs::path no_plugin = archive("flat.zip", plugin_files(""));
    // Here the folder that holds the three files has an empty name, which is what the refusal at
    // the end quotes as “”.
    const fs::path empty_name = archive("empty-name.zip", plugin_files("Tarnwick/"));
    const fs::path missing = scratch / "archives/missing.zip";

    // Inspection failures: the target folder is not even created.
    EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(missing, target()); }),
              "找不到插件压缩包：" + shown(missing));
    EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(no_plugin, target()); }),
              "压缩包中没有找到有效插件目录。\n要求 zip 内至少存在一个目录同时包含 "
              "__init__.py、init.py、menu.py。");
    // Holds for both failures above, since neither of them may create the folder.
    EXPECT_FALSE(fs::exists(target()));

    // A file where the target folder should be.
    write_text(scratch / "file-target", "just a file");
    expect_system_error(failure_text<fs::filesystem_error>(
                            [&] { install_from_zip(good, scratch / "file-target"); }),
                        "cannot create folder", "Not a directory", scratch / "file-target");
    EXPECT_EQ(read_bytes(scratch / "file-target"), "just a file");

    // A file where the plug-in directory should be: the backup's copy refuses it.
    write_text(target() / "Tarnwick", "a file named like the plug-in");
    // init.py is there so that the check below can show it was not given a block although the
    // plug-in folder was refused.
    write_text(target() / "init.py", "user init\n");
    EXPECT_EQ(
        failure_text<fs::filesystem_error>([&] { install_from_zip(good, target()); }),
        "插件目录的位置上是一个文件，不是文件夹，安装器不会动它：" + shown(target() / "Tarnwick"));
    EXPECT_EQ(read_bytes(target() / "Tarnwick"), "a file named like the plug-in");
    EXPECT_EQ(read_bytes(target() / "init.py"), "user init\n");
    // The file has to go, or the last case would meet it as well and could fail for that reason in
    // place of the empty name.
    fs::remove(target() / "Tarnwick");

    // A name that is no folder name is refused at inspection, before a
    // backup is made.
    expect_refused_before_writing(empty_name, target(), "插件目录名无效：“”。\n目录名不能为空。");
}

// Installs as fast as a script runs them: each one goes through, with a
// backup of its own holding what it replaced.
TEST_F(Install, InstallsInQuickSuccessionEachGoThroughWithABackupOfTheirOwn) {
    const fs::path v1 =
        archive("v1.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/v", "1")}));
    const fs::path v2 =
        archive("v2.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/v", "2")}));
    const InstallResult first = install_from_zip(v1, target());
    const InstallResult second = install_from_zip(v1, target());
    const InstallResult third = install_from_zip(v2, target());
    EXPECT_EQ(read_bytes(target() / "Tarnwick/v"), "2");
    // The first install found nothing to save. The second saved what the first had installed and
    // the third what the second had, so both hold "1" although the third put "2" in place.
    EXPECT_FALSE(fs::exists(first.backup_dir / "Tarnwick"));
    EXPECT_EQ(read_bytes(second.backup_dir / "Tarnwick/v"), "1");
    EXPECT_EQ(read_bytes(third.backup_dir / "Tarnwick/v"), "1");
    // Two installs that shared a folder would mix or overwrite their saved files, and the earlier
    // state could no longer be restored.
    EXPECT_NE(first.backup_dir, second.backup_dir);
    EXPECT_NE(second.backup_dir, third.backup_dir);
}

TEST_F(Install, ExtractionWithoutThePluginFolderFailsAndLeavesTheTargetAlone) {
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    write_text(target() / "Other/keep.txt", "keep");
    // Calls the extraction directly with a name the archive does not have. The target has a folder
    // of that name, which must not be cleared away before the new one is known to exist.
    EXPECT_EQ(
        failure_text<InstallerError>([&] { extract_plugin_directory(zip, "Other", target()); }),
        "解压后未找到插件目录：Other。请检查压缩包内部目录结构。");
    EXPECT_EQ(read_bytes(target() / "Other/keep.txt"), "keep");
    EXPECT_TRUE(leftovers().empty());

    // The name alone finds the folder through the search when inspection is not asked.
    EXPECT_EQ(extract_plugin_directory(archive("deep.zip", plugin_files("a/b/Tarnwick")),
                                       "Tarnwick", target())
                  .plugin_dir,
              target() / "Tarnwick");
    EXPECT_EQ(read_bytes(target() / "Tarnwick/menu.py"), "print('menu')\n");
}

// Another program (a cleaner of temporary files, a user's `rm -r`) removes or
// changes what was unpacked before it is in place: the extraction says so and
// the plug-in folder stays as it was.
TEST_F(Install, UnpackedFilesChangedByAnotherProgramFailTheExtractionWithTheFolderAlone) {
    const fs::path zip = archive(
        "p.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/sub/data.bin", "data")}));
    // The temporary folder's name is made at run time, so it is looked up: the first entry of tmp
    // is taken, which relies on nothing else lying there. An exception from here reaches the test
    // and is not mistaken for the expected InstallerError.
    const auto unpacked_folder = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(tmp)) {
            return entry.path() / "Tarnwick";
        }
        throw std::runtime_error("nothing in the temporary folder");
    };
    const struct {
        const char* title;
        bool as_last_file_is_written;  // else just before the folder is placed
        const char* path;              // below the unpacked folder, "" for itself
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"the whole folder, as the last file is written", true, "",
         [](const fs::path& p) { fs::remove_all(p); }},
        {"a file", false, "sub/data.bin", [](const fs::path& p) { fs::remove(p); }},
        {"a folder of files", false, "sub/data.bin",
         [](const fs::path& p) { fs::remove_all(p.parent_path()); }},
        {"a file cut short", false, "sub/data.bin", [](const fs::path& p) { write_text(p, "d"); }},
    };
    const std::string rest =
        "\n可能有其他程序（例如清理临时文件的工具）同时删除了临时文件夹。\n插件目录和 init.py "
        "都没有改动。";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Written anew for each case, as the end of the loop removes the target.
        write_text(target() / "Tarnwick/keep.txt", "keep");
        const Tree before = snapshot(target());
        // Set by the first call, so the change is made once even if the condition for it comes up
        // again; a second call would look for an unpacked folder that may be gone. It also keeps
        // the path for the expected message.
        std::optional<fs::path> changed;
        const auto change = [&] {
            if (!changed) {
                changed = unpacked_folder() / c.path;
                c.change(*changed);
            }
        };
        const std::string failure = failure_text<InstallerError>([&] {
            extract_plugin_directory(
                zip, "Tarnwick", target(), "Tarnwick",
                [&](const UnpackedAmount& amount) {
                    if (c.as_last_file_is_written && amount.files_done == amount.files_total) {
                        change();
                    }
                },
                [&] {
                    if (!c.as_last_file_is_written) {
                        change();
                    }
                });
        });
        // Without this, a callback that was never called would leave the path unset, and the lines
        // below would read an empty optional.
        ASSERT_TRUE(changed);
        if (c.as_last_file_is_written) {
            // Found missing where it was unpacked.
            EXPECT_EQ(failure, "解压出的文件在放入目标文件夹之前被删除或改动了：" +
                                   shown(changed->parent_path()) + rest);
        } else {
            // Found missing once staged in the target's work folder.
            const std::string head = "解压出的文件在放入目标文件夹之前被删除或改动了：" +
                                     shown(target() / ".twk_installer_work") +
                                     char(fs::path::preferred_separator);
            // "Tarnwick" has 8 letters, so substr(8) leaves /sub/data.bin with the platform's
            // separator. The name of the staged folder between head and tail is made at run time
            // and stays unpinned.
            const std::string tail = shown(fs::path("Tarnwick") / c.path).substr(8) + rest;
            EXPECT_TRUE(failure.starts_with(head) && failure.ends_with(tail)) << failure;
        }
        // The snapshot covers the whole target, so a work folder left behind would fail here too.
        EXPECT_EQ(snapshot(target()), before);
        EXPECT_TRUE(leftovers().empty());
        fs::remove_all(target());
    }
}

TEST_F(Install, TheTargetFolderAndItsAncestorsAreNeverRemoved) {
    write_text(target() / "init.py", "keep\n");
    // "" and "." mean the target itself and ".." its parent. "a/b" is more than one folder name,
    // and "/abs" would replace the target altogether when joined to it.
    for (const char* name : {"", ".", "..", "a/b", "/abs"}) {
        const std::string expected = std::string("插件目录名无效：“") + name +
                                     "”。安装器不会删除目标文件夹或其上级文件夹：" +
                                     target().string();
        EXPECT_EQ(failure_text<InstallerError>([&] { removable_plugin_dir(target(), name); }),
                  expected);
    }
    EXPECT_EQ(removable_plugin_dir(target(), "Tarnwick"), target() / "Tarnwick");
    // Through a link the name may point at the target's parent.
    if (const auto why = create_symlink_or_reason(scratch.path(), target() / "up")) {
        GTEST_SKIP() << *why;
    }
    EXPECT_EQ(failure_text<InstallerError>([&] { removable_plugin_dir(target(), "up"); }),
              "插件目录是指向目标文件夹或其上级文件夹的链接，安装器不会删除它：" +
                  shown(target() / "up"));

    // Extraction under a name that resolves to the temporary folder itself.
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    EXPECT_EQ(failure_text<InstallerError>([&] { extract_plugin_directory(zip, "", target()); }),
              "插件目录名无效：“”。安装器不会删除目标文件夹或其上级文件夹：" + shown(target()));
    // init.py lies directly in the target, so its text shows that none of the refused names
    // emptied the folder.
    EXPECT_EQ(read_bytes(target() / "init.py"), "keep\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Install, RelativeTargetsGiveRelativePaths) {
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    InstallResult installed;
    UninstallResult removed;
    {
        const ScopedCurrentFolder in_scratch(scratch.path());
        // The "." part is there to be dropped: the message must read plugins/nk. The current
        // folder is changed just within this block, so the later checks can use the scratch paths
        // as usual.
        installed = install_from_zip(zip, fs::path("plugins/./nk"));
        removed = uninstall_plugin(fs::path("plugins/nk"));
    }
    // The backup's folder name is made at run time, so it is taken from the result and put into
    // the expected message.
    const std::string stamp = installed.backup_dir.filename().string();
    EXPECT_EQ(installed.message, "安装完成。\n插件目录：" + shown("plugins/nk/Tarnwick") +
                                     "\ninit.py：" + shown("plugins/nk/init.py") + "\n备份目录：" +
                                     shown("plugins/nk/.twk_installer_backups/" + stamp));
    // Cut before the backup line, because the uninstall made a backup of its own under another
    // name.
    EXPECT_EQ(removed.message.substr(0, removed.message.find("\n备份目录：")),
              "卸载完成。\n插件目录已移除：" + shown("plugins/nk/Tarnwick") +
                  "\ninit.py 已清理安装器注册块：" + shown("plugins/nk/init.py"));
    EXPECT_TRUE(fs::exists(scratch / "plugins/nk/.twk_installer_backups"));
}

TEST_F(Install, EmptyTargetMeansTheCurrentFolder) {
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    fs::create_directories(scratch / "cwd");
    InstallResult installed;
    {
        const ScopedCurrentFolder in_cwd(scratch / "cwd");
        installed = install_from_zip(zip, fs::path());
    }
    // With an empty target the paths are bare names, with neither "./" nor the absolute folder in
    // front.
    EXPECT_EQ(installed.message.substr(0, installed.message.find("\n备份目录：")),
              "安装完成。\n插件目录：Tarnwick\ninit.py：init.py");
    EXPECT_TRUE(fs::exists(scratch / "cwd/Tarnwick/menu.py"));
}

TEST_F(Install, DefaultTargetIsHomeThenUserProfileThenThePlatformHome) {
    EXPECT_EQ(get_default_nuke_dir(), home / ".nuke");
    set_variable("USERPROFILE", path_to_utf8(scratch / "profile"));
    // Both variables are set now, and HOME still wins.
    EXPECT_EQ(get_default_nuke_dir(), home / ".nuke");
    set_variable("HOME", "");
    // An empty HOME counts as not set, so USERPROFILE is next.
    EXPECT_EQ(get_default_nuke_dir(), scratch / "profile/.nuke");
    set_variable("HOME", std::nullopt);
    set_variable("USERPROFILE", "");
    // HOME removed and USERPROFILE empty leave only what the system has on record for the user.
    EXPECT_EQ(get_default_nuke_dir(), recorded_home() / ".nuke");

    // HOME must point into the scratch folder again before the next line: an install without a
    // target would otherwise go to the .nuke folder of whoever runs the tests.
    set_variable("HOME", path_to_utf8(home));
    install_from_zip(archive("p.zip", plugin_files("Tarnwick")));
    EXPECT_TRUE(fs::exists(home / ".nuke/Tarnwick/__init__.py"));
    uninstall_plugin();
    EXPECT_FALSE(fs::exists(home / ".nuke/Tarnwick"));
}

// A read-only file does not protect itself from removal on POSIX, only its
// folder does; the user's read-only files of an old plug-in (a checkout, a
// restored backup) go the same way on Windows, and the backup keeps the flag.
TEST_F(Install, ReadOnlyFilesOfTheOldPlugInAreReplacedAndBackedUpReadOnly) {
    const fs::path v1 = archive("v1.zip", plugin_files("Tarnwick"));
    const fs::path v2 =
        archive("v2.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/new.txt", "new")}));
    install_from_zip(v1, target());
    write_text(target() / "Tarnwick/sub/locked.txt", "user's");
    const fs::perms read_only =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // Set after the file is written, since writing to it would be refused afterwards.
    fs::permissions(target() / "Tarnwick/sub/locked.txt", read_only);
    fs::permissions(target() / "Tarnwick/menu.py", read_only);

    const InstallResult installed = install_from_zip(v2, target());
    EXPECT_EQ(read_bytes(target() / "Tarnwick/new.txt"), "new");
    EXPECT_FALSE(fs::exists(target() / "Tarnwick/sub"));
    const fs::path saved = installed.backup_dir / "Tarnwick/sub/locked.txt";
    EXPECT_EQ(read_bytes(saved), "user's");
    // The backup's copy has to be read-only as well, or a restore would give the user a file with
    // other permissions than before.
    EXPECT_EQ(fs::status(saved).permissions() & fs::perms::owner_write, fs::perms::none);

    // The uninstall removes the folder by the same rule, so a read-only file is planted in the new
    // plug-in too.
    fs::permissions(target() / "Tarnwick/new.txt", read_only);
    uninstall_plugin(target());
    EXPECT_FALSE(fs::exists(target() / "Tarnwick"));
}

class Uninstall : public EngineTest {
  protected:
    fs::path target() const { return scratch / "target"; }
};

TEST_F(Uninstall, RemovesThePluginAndItsBlockNamedInInitPy) {
    install_from_zip(archive("p.zip", plugin_files("MyPlug")), target());
    // A folder with the default name stands beside the installed plug-in. An uninstall that did
    // not take the name from init.py would fall back to Tarnwick and remove this one.
    write_text(target() / "Tarnwick/untouched.txt", "not the installed one");
    const auto plugin_before = snapshot(target() / "MyPlug");
    const std::string init_before = read_bytes(target() / "init.py");

    const UninstallResult result = uninstall_plugin(target());

    EXPECT_EQ(result.package_dir_name, "MyPlug");
    EXPECT_EQ(result.plugin_dir, target() / "MyPlug");
    EXPECT_EQ(result.init_py, target() / "init.py");
    EXPECT_EQ(result.message, "卸载完成。\n插件目录已移除：" + (target() / "MyPlug").string() +
                                  "\ninit.py 已清理安装器注册块：" +
                                  (target() / "init.py").string() + "\n备份目录：" +
                                  result.backup_dir.string());
    EXPECT_FALSE(fs::exists(target() / "MyPlug"));
    EXPECT_EQ(read_bytes(target() / "Tarnwick/untouched.txt"), "not the installed one");
    EXPECT_EQ(read_bytes(target() / "init.py").find("MyPlug"), std::string::npos);
    EXPECT_EQ(snapshot(result.backup_dir / "MyPlug"), plugin_before);
    EXPECT_EQ(read_bytes(result.backup_dir / "init.py.bak"), init_before);
}

TEST_F(Uninstall, SettlesTheNameFromCallerInitOrDefault) {
    const struct {
        const char* title;
        std::optional<std::string> given;
        const char* init_text;  // nullptr: no init.py
        const char* expected;
    } cases[] = {
        {"no init.py", std::nullopt, nullptr, "Tarnwick"},
        {"init.py without a block", std::nullopt, "import os\n", "Tarnwick"},
        {"empty name given", std::string(), nullptr, "Tarnwick"},
        {"name given", std::string("Given"), nullptr, "Given"},
        {"path-like name given", std::string("/some/where/Given"), nullptr, "Given"},
        {"dot given", std::string("."), nullptr, "Tarnwick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path here = scratch / c.title;
        // The plug-in folder is made under the expected name. Had the uninstall settled on
        // another, this folder would still be there and the backup would lack its file.
        write_text(here / c.expected / "file.txt", "x");
        if (c.init_text != nullptr) {
            write_text(here / "init.py", c.init_text);
        }
        const UninstallResult result = uninstall_plugin(here, c.given);
        EXPECT_EQ(result.package_dir_name, c.expected);
        EXPECT_FALSE(fs::exists(here / c.expected));
        EXPECT_EQ(read_bytes(result.backup_dir / c.expected / "file.txt"), "x");
    }
}

TEST_F(Uninstall, MissingTargetIsCreatedWithAnEmptyBackupAndTheUsualMessage) {
    const UninstallResult result = uninstall_plugin(target());
    EXPECT_TRUE(fs::is_directory(target()));
    // One entry, the manifest. An install's backup holds a second, the record of what it put in
    // place, which an uninstall does not write.
    EXPECT_EQ(snapshot(result.backup_dir).size(), 1u);
    EXPECT_EQ(manifest_summary(result.backup_dir / "manifest.json"),
              "uninstall Tarnwick; init.py: none; plug-in folder: none");
    EXPECT_EQ(result.message.substr(0, result.message.find('\n')), "卸载完成。");
    // The backups folder, the stamp folder and its manifest.
    EXPECT_EQ(snapshot(target()).size(), 3u);
}

TEST_F(Uninstall, ParentNameOrLinkedPluginIsNeverRemoved) {
    write_text(target() / "init.py", "keep\n");
    // Taken over the whole scratch folder, as ".." would reach above the target. Equality
    // afterwards also means that no backup was begun.
    const auto before = snapshot(scratch.path());
    EXPECT_EQ(failure_text<InstallerError>([&] { uninstall_plugin(target(), ".."); }),
              "插件目录名无效：“..”。\n"
              "目录名不能是“.”或“..”：它们指的是目标文件夹本身或它的上级。");
    EXPECT_EQ(snapshot(scratch.path()), before);

    write_text(scratch / "elsewhere/precious.txt", "precious");
    // The link has the default name, which the uninstall settles on because init.py has no block.
    // Following it would delete the files in elsewhere.
    if (const auto why = create_symlink_or_reason(scratch / "elsewhere", target() / "Tarnwick")) {
        GTEST_SKIP() << *why;
    }
    EXPECT_EQ(
        failure_text<fs::filesystem_error>([&] { uninstall_plugin(target()); }),
        "这里是一个链接，安装器不会删除它，也不会删除它指向的内容；请自行移除这个链接后再试：" +
            shown(target() / "Tarnwick"));
    EXPECT_EQ(read_bytes(scratch / "elsewhere/precious.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(target() / "Tarnwick"));
    EXPECT_EQ(read_bytes(target() / "init.py"), "keep\n");
}

// Permission failures, run as an unprivileged user so that they fail even for root.
class PermissionFailures : public EngineTest {
  protected:
    // The base class comes first, as it makes the scratch folder. The unprivileged user needs to
    // write to shared and to reach the archives, so both folders are opened to everyone.
    void SetUp() override {
        EngineTest::SetUp();
        shared = scratch / "shared";
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms::all);
        fs::permissions(scratch / "archives", fs::perms::all);
    }

    std::string run(const std::function<std::string()>& body) {
        // Comes back empty when the body could not be run under such a user. That becomes the text
        // "skip", so a body must not return that word as its own report.
        const std::optional<std::string> report = run_bound_by_read_only([&] {
            for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
                // The engine's temporary files go where this user may write, and into a folder of
                // their own, so that an empty folder afterwards means they were cleaned up.
                set_variable(name, path_to_utf8(shared / "tmp"));
            }
            fs::create_directories(shared / "tmp");
            return body();
        });
        if (!report) {
            return "skip";
        }
        return *report;
    }

    std::string temporary_state() {
        return fs::is_empty(shared / "tmp") ? "temporary folder removed" : "temporary folder left";
    }

    fs::path shared;
};

std::string state_of(const fs::path& path) {
    // symlink_status does not follow a link, so a link whose target is gone counts as present and
    // is not reported as missing.
    if (!fs::exists(fs::symlink_status(path))) {
        return "missing";
    }
    return fs::is_directory(path) ? "folder" : read_bytes(path);
}

// init.py as the failure tables name it: the user's line alone, or with the block.
std::string init_state(const fs::path& init_py) {
    const std::string text = state_of(init_py);
    return text.rfind("user\n", 0) == 0 && text.find("# >>> Tarnwick") != std::string::npos
               ? "user and the block\n"
               : text;
}

TEST_F(PermissionFailures, EachStepLeavesWhatTheFailureTablesSay) {
    const fs::path good =
        archive("good.zip", with(plugin_files("Tarnwick"), {zip_file("Tarnwick/new.txt", "new")}));
    const struct {
        const char* title;
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> operation;
        std::string expected;
        bool folder_modes = true;  // needs POSIX modes beyond a read-only file
    } cases[] = {
        {"backup cannot read the old plug-in",
         [](const fs::path& t) {
             write_text(t / "init.py", "user\n");
             write_text(t / "Tarnwick/secret.txt", "secret");
             write_text(t / "Tarnwick/plain.txt", "plain");
             write_text(t / "Tarnwick/locked/held.txt", "held");
             // One unreadable file among three: the backup still copies plain.txt and init.py,
             // then fails with the count of what it could not copy. The install stops there, with
             // the old folder in its place.
             fs::permissions(t / "Tarnwick/secret.txt", fs::perms::none);
         },
         [&](const fs::path& t) { install_from_zip(good, t); },
         "failure: cannot copy 1 entry\ninit.py: user\nold held.txt: held\n"
         "backup plain.txt: plain\nbackup init.py.bak: user\nnew.txt: missing\n"
         "work folder: none\n"},
        // Moved aside whole, the old folder cannot be deleted: it is kept in the
        // work folder, and the new plug-in is in place.
        {"old plug-in cannot be removed",
         [](const fs::path& t) {
             write_text(t / "init.py", "user\n");
             write_text(t / "Tarnwick/plain.txt", "plain");
             write_text(t / "Tarnwick/locked/held.txt", "held");
             // Deleting held.txt needs write access to the folder locked, while moving Tarnwick
             // does not, since locked moves along inside it. So the swap succeeds and just the
             // clean-up afterwards fails, which is not reported as a failure.
             fs::permissions(t / "Tarnwick/locked", fs::perms(0555));
         },
         [&](const fs::path& t) { install_from_zip(good, t); },
         "failure: none\ninit.py: user and the block\nold held.txt: missing\n"
         "backup plain.txt: plain\nbackup init.py.bak: user\nnew.txt: new\n"
         "work folder: kept\n"},
        {"init.py cannot be written",
         [](const fs::path& t) {
             write_text(t / "init.py", "user\n");
             write_text(t / "Tarnwick/plain.txt", "plain");
             // The plug-in folder is replaced before init.py is written, so this failure leaves
             // the new folder in place beside the user's unchanged init.py. The backup has both
             // old states. held.txt was never made here and is missing for that reason.
             fs::permissions(t / "init.py", fs::perms(0444));
         },
         [&](const fs::path& t) { install_from_zip(good, t); },
         "failure: Permission denied\ninit.py: user\nold held.txt: missing\n"
         "backup plain.txt: plain\nbackup init.py.bak: user\nnew.txt: new\n"
         "work folder: none\n",
         false},
        {"uninstall cannot delete the plug-in",
         [](const fs::path& t) {
             write_text(t / "init.py", "user\n");
             write_text(t / "Tarnwick/plain.txt", "plain");
             write_text(t / "Tarnwick/locked/held.txt", "held");
             // As in the second case, but with no new folder to put in: the plug-in is gone from
             // its place and what cannot be deleted stays in the work folder.
             fs::permissions(t / "Tarnwick/locked", fs::perms(0555));
         },
         [&](const fs::path& t) { uninstall_plugin(t); },
         "failure: none\ninit.py: user\nold held.txt: missing\n"
         "backup plain.txt: plain\nbackup init.py.bak: user\nnew.txt: missing\n"
         "work folder: kept\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
#if defined(_WIN32)
        if (c.folder_modes) {
            std::cout << "not on Windows, whose folders and files refuse only through access "
                         "control lists: "
                      << c.title << "\n";
            continue;
        }
#endif
        const std::string report = run([&]() -> std::string {
            const fs::path t = shared / c.title;
            c.prepare(t);
            std::string failure = "none";
            try {
                c.operation(t);
            } catch (const std::exception& error) {
                const std::string text = error.what();
                // A refused access is reduced to two fixed words, as its wording differs between
                // systems. The backup's failure may contain the same words, so "cannot copy" is
                // ruled out first and that text is cut at its first colon, giving "cannot copy 1
                // entry".
                failure = text.find(access_denied_text()) != std::string::npos &&
                                  text.find("cannot copy") == std::string::npos
                              ? "Permission denied"
                              : text.substr(0, text.find(':'));
            }
            const fs::path backups = t / ".twk_installer_backups";
            const fs::path backup = fs::directory_iterator(backups)->path();
            // No line break follows the text of init.py or of init.py.bak here, because the files
            // end with one themselves: "user\n". The other texts have none, so the next piece
            // begins with it.
            return "failure: " + failure + "\ninit.py: " + init_state(t / "init.py") +
                   "old held.txt: " + state_of(t / "Tarnwick/locked/held.txt") +
                   "\nbackup plain.txt: " + state_of(backup / "Tarnwick/plain.txt") +
                   "\nbackup init.py.bak: " + state_of(backup / "init.py.bak") +
                   "new.txt: " + state_of(t / "Tarnwick/new.txt") +
                   "\nwork folder: " + (fs::exists(t / ".twk_installer_work") ? "kept" : "none") +
                   "\n" + temporary_state();
        });
        if (report == "skip") {
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        }
        // Added to each expectation in one place: whatever the operation ran into, the temporary
        // folder must be empty afterwards.
        EXPECT_EQ(report, c.expected + "temporary folder removed");
    }
}

TEST_F(PermissionFailures, RefusedTargetCreationLeavesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "a read-only folder refuses no new entries on Windows";
#endif
    const fs::path good = archive("good.zip", plugin_files("Tarnwick"));
    const std::string report = run([&]() -> std::string {
        fs::create_directories(shared / "locked");
        // A folder without write permission refuses new entries, so the target below it cannot be
        // created.
        fs::permissions(shared / "locked", fs::perms(0555));
        const std::string text = failure_text<fs::filesystem_error>(
            [&] { install_from_zip(good, shared / "locked/target"); });
        // A failure for another reason puts its full text into the report, so the comparison shows
        // what happened instead.
        return (text.find("Permission denied") != std::string::npos ? "refused" : text) +
               std::string(fs::is_empty(shared / "locked") ? ", empty" : ", not empty");
    });
    if (report == "skip") {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(report, "refused, empty");
}

}  // namespace
}  // namespace twk::test
