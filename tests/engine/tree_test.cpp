/*
 * Runs the copy, removal and backup of folder trees on real files below a scratch folder. Each
 * test builds a source, stamps times and modes where they matter, runs one operation and then
 * compares the result with what was left in place. Stamps are compared before contents are read,
 * because reading can move an access time. Tests that depend on symbolic links ask
 * links_unavailable first and skip, or leave out the link part, when it gives a reason. The backup
 * tests also fix the folder name and the rule that an existing backup is not written to.
 */
#include "core/files/backup.h"
#include "core/files/paths.h"
#include "core/files/tree_copy.h"
#include "core/files/tree_removal.h"
#include "engine_fixture.h"
#include "file_times.h"

#include <chrono>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Adds a different fraction of a second to each time, so a copy that rounds is caught: 987654300
// ns cut to microseconds would be 987654000 ns and fail the exact comparison. Both fractions are
// multiples of 100 ns, the step of Windows file times.
void set_times(const fs::path& path, std::int64_t access, std::int64_t modification) {
    set_file_times(path, seconds_ns(access) + 123456700, seconds_ns(modification) + 987654300);
}

// Modification time must match to the nanosecond. Access time is divided down to whole seconds
// before comparing, so a difference below the second is accepted as long as both fall in the same
// one.
void expect_same_stamp(const fs::path& source, const fs::path& copy) {
    const FileStamp a = file_stamp(source);
    const FileStamp b = file_stamp(copy);
    EXPECT_EQ(a.modification_ns, b.modification_ns) << copy;
    EXPECT_EQ(a.access_ns / seconds_ns(1), b.access_ns / seconds_ns(1)) << copy;
    EXPECT_EQ(a.mode, b.mode) << copy;
}

class TreeOperations : public EngineTest {};

TEST_F(TreeOperations, CopyKeepsBytesTimesAndReadOnlyFlagAndFollowsLinks) {
    const fs::path source = scratch / "source";
    write_text(source / "a.txt", "alpha");
    // The length is given because the literal starts with a zero byte; without it the string would
    // end there and the file would be empty.
    write_text(source / "sub/b.bin", std::string("\0\x01\x02", 3));
    write_text(source / "outside/target.txt", "linked file");
    write_text(scratch / "elsewhere/inner.txt", "linked folder");
    // Holds the reason when links cannot be made. The test then goes on without them, since bytes,
    // times and modes can still be checked.
    const std::optional<std::string> no_links = links_unavailable();
    if (!no_links) {
        fs::create_symlink(source / "outside/target.txt", source / "file-link");
        fs::create_symlink(scratch / "elsewhere", source / "folder-link");
    }
    set_times(source / "a.txt", 1'000'000'000, 1'100'000'000);
    set_times(source / "sub/b.bin", 1'200'000'000, 1'300'000'000);
    fs::permissions(source / "a.txt", fs::perms(0444));
    // The folder is stamped after its file was written, because creating an entry in a folder
    // moves the folder's own modification time.
    set_times(source / "sub", 1'400'000'000, 1'500'000'000);
    // A folder without write permission tests the order inside copy_tree: a copy that received
    // this mode before it was filled could refuse the creation of b.bin, and filling it after
    // stamping would spoil its time.
    fs::permissions(source / "sub", fs::perms(0555));

    // Neither "copy" nor "copy/nested" exists yet, so the missing parent has to be created as
    // well.
    copy_tree(source, scratch / "copy/nested");

    const fs::path copy = scratch / "copy/nested";
    // Times before contents: reading a copy may move its access time on.
    expect_same_stamp(source / "a.txt", copy / "a.txt");
    expect_same_stamp(source / "sub/b.bin", copy / "sub/b.bin");
    expect_same_stamp(source / "sub", copy / "sub");
    EXPECT_EQ(read_bytes(copy / "a.txt"), "alpha");
    EXPECT_EQ(read_bytes(copy / "sub/b.bin"), std::string("\0\x01\x02", 3));
    EXPECT_EQ(file_stamp(copy / "a.txt").mode, file_stamp(source / "a.txt").mode);
    // Tests the read-only state directly: 0444 has no owner write bit, so the mask leaves nothing.
    // Equal modes alone would also hold if both files were writable.
    EXPECT_EQ(fs::status(copy / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    if (no_links) {
        std::cout << "links not checked: " << *no_links << "\n";
        return;
    }
    // Links are followed, so the copy holds a real file and a real folder with the contents of
    // their targets, including a target outside the source tree.
    EXPECT_FALSE(fs::is_symlink(copy / "file-link"));
    EXPECT_EQ(read_bytes(copy / "file-link"), "linked file");
    EXPECT_FALSE(fs::is_symlink(copy / "folder-link"));
    EXPECT_EQ(read_bytes(copy / "folder-link/inner.txt"), "linked folder");
}

TEST_F(TreeOperations, CopyRefusesAnExistingDestinationBeforeCopying) {
    write_text(scratch / "source/a.txt", "a");
    fs::create_directories(scratch / "dest");
    const std::string text = failure_text<fs::filesystem_error>(
        [&] { copy_tree(scratch / "source", scratch / "dest"); });
    EXPECT_NE(text.find("File exists"), std::string::npos) << text;
    // The folder was empty before the call and still is, so the refusal came before the first file
    // was written.
    EXPECT_TRUE(fs::is_empty(scratch / "dest"));
}

// The failures are made with links, which this build may not have.
TEST_F(TreeOperations, CopyCollectsEveryFailureAndCopiesTheRest) {
    if (const auto why = links_unavailable()) {
        GTEST_SKIP() << *why;
    }
    const fs::path source = scratch / "source";
    write_text(source / "good.txt", "good");
    write_text(source / "sub/good2.txt", "good2");
    // Following a link with no target cannot succeed, which gives one failure at the top level and
    // one in a subfolder.
    fs::create_symlink(source / "missing-1", source / "dangling-1");
    fs::create_symlink(source / "missing-2", source / "sub/dangling-2");
    // This link leads back to the folder that contains it. Followed blindly it would recurse
    // without end; here it has to end as one more failure.
    fs::create_symlink(source, source / "sub/loop");

    std::string text;
    // If nothing is thrown, text stays empty and the searches below fail, so a silent partial copy
    // does not pass. An exception of another type leaves the test and fails it.
    try {
        copy_tree(source, scratch / "copy");
    } catch (const TreeCopyError& error) {
        text = error.what();
        ASSERT_EQ(error.failures().size(), 3u) << text;
    }
    for (const char* failed : {"dangling-1", "dangling-2", "loop"}) {
        EXPECT_NE(text.find(failed), std::string::npos) << failed << " missing in " << text;
    }
    // The message gives the path in the destination too, so a reader can tell which copy is
    // absent.
    EXPECT_NE(text.find(shown(scratch / "copy/sub/dangling-2")), std::string::npos) << text;
    EXPECT_EQ(read_bytes(scratch / "copy/good.txt"), "good");
    // This file lies beside two of the failing entries, so a failure must not end the work on its
    // own folder.
    EXPECT_EQ(read_bytes(scratch / "copy/sub/good2.txt"), "good2");
}

TEST_F(TreeOperations, SafeRmtreeRemovesLinksAsLinksAndRefusesALinkAtTheTop) {
    if (const auto why = links_unavailable()) {
        GTEST_SKIP() << *why;
    }
    // These targets lie outside the tree. They must survive, which holds only if links are removed
    // themselves and not entered.
    write_text(scratch / "keep/precious.txt", "precious");
    write_text(scratch / "keep-file.txt", "file");
    const fs::path tree = scratch / "tree";
    write_text(tree / "deep/er/file.txt", "x");
    fs::create_symlink(scratch / "keep", tree / "deep/folder-link");
    fs::create_symlink(scratch / "keep-file.txt", tree / "file-link");
    fs::create_symlink(scratch / "nowhere", tree / "dangling");

    // Removing through a link at the top would empty a folder other than the one named, so the
    // call must fail and leave both link and tree.
    fs::create_symlink(tree, scratch / "top-link");
    const std::string text =
        failure_text<fs::filesystem_error>([&] { remove_tree(scratch / "top-link"); });
    EXPECT_NE(text, "");
    EXPECT_TRUE(fs::is_symlink(scratch / "top-link"));
    EXPECT_TRUE(fs::exists(tree / "deep/er/file.txt"));

    remove_tree(tree);
    // symlink_status does not follow links, so even a leftover link with no target would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(read_bytes(scratch / "keep/precious.txt"), "precious");
    EXPECT_EQ(read_bytes(scratch / "keep-file.txt"), "file");

    // A path that does not exist is no error, and the call returns without throwing. A plain file
    // is removed just like a folder.
    remove_tree(scratch / "never-existed");
    write_text(scratch / "plain.txt", "x");
    remove_tree(scratch / "plain.txt");
    EXPECT_FALSE(fs::exists(scratch / "plain.txt"));
}

TEST_F(TreeOperations, BackupCopiesInitAndPluginWithTimesAndFlags) {
    const fs::path target = scratch / "target";
    write_text(target / "init.py", "old init\n");
    write_text(target / "Tarnwick/__init__.py", "old plugin\n");
    write_text(target / "Tarnwick/only-old.txt", "only old\n");
    // A neighbour that is not the named plug-in, which the backup must leave out.
    write_text(target / "Other/x.txt", "not ours\n");
    set_times(target / "init.py", 1'000'000'000, 1'111'111'111);
    fs::permissions(target / "init.py", fs::perms(0444));
    set_times(target / "Tarnwick/only-old.txt", 1'222'222'222, 1'333'333'333);

    const fs::path backup = create_backup(target, "Tarnwick");

    EXPECT_EQ(backup.parent_path(), target / ".twk_installer_backups");
    // Eight date digits, an underscore and six time digits make 15 characters.
    EXPECT_EQ(backup.filename().string().size(), 15u);
    // Times before contents: reading a copy may move its access time on.
    expect_same_stamp(target / "init.py", backup / "init.py.bak");
    expect_same_stamp(target / "Tarnwick/only-old.txt", backup / "Tarnwick/only-old.txt");
    EXPECT_EQ(read_bytes(backup / "init.py.bak"), "old init\n");
    EXPECT_EQ(snapshot(backup / "Tarnwick"), snapshot(target / "Tarnwick"));
    EXPECT_FALSE(fs::exists(backup / "Other"));
}

TEST_F(TreeOperations, BackupOfNothingIsAnEmptyFolderNamedByTheSecond) {
    const fs::path target = scratch / "target";
    fs::create_directories(target);
    const auto before = std::chrono::system_clock::now();
    const fs::path backup = create_backup(target, "Tarnwick");
    EXPECT_TRUE(fs::is_directory(backup));
    // The folder is made even with nothing to save, and create_backup itself puts no manifest into
    // it.
    EXPECT_TRUE(fs::is_empty(backup));
    const std::string stamp = backup.filename().string();
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '_');
    // The stamp is the local time of the backup: within a few seconds of now.
    std::tm parsed{};
    std::istringstream stamp_text(stamp);
    stamp_text >> std::get_time(&parsed, "%Y%m%d_%H%M%S");
    ASSERT_FALSE(stamp_text.fail()) << stamp;
    // Lets mktime work out whether daylight saving time applies. The zero left by the initialiser
    // would mean standard time and could put the result an hour off, far beyond the tolerance
    // below.
    parsed.tm_isdst = -1;
    const auto stamped = std::chrono::system_clock::from_time_t(std::mktime(&parsed));
    // The absolute difference is needed because the stamp drops the fraction: a backup begun at
    // 12:00:00.7 is stamped 12:00:00, which is before the start.
    EXPECT_LE(std::chrono::abs(stamped - before), std::chrono::seconds(120));
}

// A backup never writes into a folder that is there already, whatever made
// it: the copies an earlier operation of this second saved stay as they are.
TEST_F(TreeOperations, ABackupTakesAFolderOfItsOwnBesideOnesOfTheSameSecond) {
    const fs::path target = scratch / "target";
    write_text(target / "init.py", "first state\n");
    write_text(target / "Tarnwick/__init__.py", "plugin\n");
    // Occupies the name the next backup would take. If the clock reaches the next second before
    // create_backup runs, the name is free anyway and the checks below still hold.
    const fs::path stamp_dir = target / ".twk_installer_backups" / timestamp_string();
    write_text(stamp_dir / "init.py.bak", "earlier\n");
    write_text(stamp_dir / "Tarnwick/__init__.py", "earlier plugin\n");
    const Tree earlier = snapshot(stamp_dir);

    const fs::path backup = create_backup(target, "Tarnwick");

    EXPECT_NE(backup, stamp_dir);
    EXPECT_EQ(backup.parent_path(), stamp_dir.parent_path());
    // The occupied folder must be unchanged as a whole: nothing overwritten and nothing added to
    // it.
    EXPECT_EQ(snapshot(stamp_dir), earlier);
    EXPECT_EQ(read_bytes(backup / "init.py.bak"), "first state\n");
    EXPECT_EQ(read_bytes(backup / "Tarnwick/__init__.py"), "plugin\n");
}

}  // namespace
}  // namespace twk::test
