// Replacing the plug-in folder all or nothing: the old folder moved aside in
// one rename, the new one renamed in, the old one deleted last; a failure at
// either rename leaves the old folder as it was and nothing of the new one. A
// leftover of an earlier run in the installer's work folder is cleared by the
// next operation. (Files held open by another program: held_files_test.cpp,
// Windows only.)
#include "core/files/folder_swap.h"

#include "core/operations.h"
#include "core/plans.h"
#include "core/platform/platform.h"
#include "core/restore.h"
#include "engine_fixture.h"
#include "undo_support.h"

#include <functional>
#include <string>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

class FolderSwapTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        target = scratch / "nuke";
        write_text(target / "Tarnwick/__init__.py", "old");
        write_text(target / "Tarnwick/sub/only-old.txt", "old");
        before = snapshot(target / "Tarnwick");
    }

    fs::path staged_with(const std::string& text) {
        const fs::path staged = staging_path(target);
        write_text(staged / "__init__.py", text);
        return staged;
    }

    fs::path target;
    Tree before;
};

TEST_F(FolderSwapTest, ReplacesTheFolderWholeAndLeavesNoWorkFolder) {
    const FolderSwap swap = swap_folder(target, target / "Tarnwick", staged_with("new"));
    EXPECT_FALSE(swap.leftover);
    EXPECT_EQ(leftover_note(swap), "");
    EXPECT_EQ(snapshot(target / "Tarnwick"), (Tree{{"__init__.py", "new"}}));
    EXPECT_FALSE(fs::exists(target / WORK_FOLDER_NAME));
}

TEST_F(FolderSwapTest, RemovesTheFolderWhenNothingIsStaged) {
    swap_folder(target, target / "Tarnwick", std::nullopt);
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_FALSE(fs::exists(target / WORK_FOLDER_NAME));
}

TEST_F(FolderSwapTest, ANewFolderThatCannotGoInPutsTheOldOneBack) {
    // Staged at a path that holds nothing: the rename into place fails after
    // the old folder was moved aside.
    const fs::path missing = staging_path(target);
    EXPECT_THROW(swap_folder(target, target / "Tarnwick", missing), fs::filesystem_error);
    EXPECT_EQ(snapshot(target / "Tarnwick"), before);
    EXPECT_FALSE(fs::exists(target / WORK_FOLDER_NAME));
}

TEST_F(FolderSwapTest, AnOldFolderThatCannotBeMovedAsideLeavesEverythingAsItWas) {
    const fs::path staged = staged_with("new");
    // The work folder's name taken by a file: nothing can be moved into it.
    const fs::path work = target / WORK_FOLDER_NAME;
    fs::rename(work, scratch / "work-aside");
    write_text(work, "a file of the user's");
    const fs::path moved_staged = scratch / "work-aside" / staged.filename();

    EXPECT_THROW(swap_folder(target, target / "Tarnwick", moved_staged), fs::filesystem_error);
    EXPECT_EQ(snapshot(target / "Tarnwick"), before);
    EXPECT_FALSE(fs::exists(moved_staged)) << "the staged folder is removed";
    EXPECT_EQ(read_bytes(work), "a file of the user's");
}

// What a run that was cut short, or that found a file held open, left in the
// work folder goes with the next operation of any kind; a dry run leaves it.
TEST_F(FolderSwapTest, LeftoversOfEarlierRunsAreClearedByTheNextOperation) {
    const fs::path zip = archive("p.zip", plugin_files("Tarnwick"));
    install_from_zip(zip, target);
    const struct {
        const char* title;
        std::function<void()> operation;
    } cases[] = {
        {"install", [&] { install_from_zip(zip, target); }},
        {"uninstall", [&] { uninstall_plugin(target, std::string("Tarnwick")); }},
        {"restore", [&] { restore_backup(target, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path work = target / WORK_FOLDER_NAME;
        write_text(work / "old-abc/gizmos/g1.gizmo", "held last time");
        write_text(work / "new-def/__init__.py", "staged when the power went");

        plan_install(zip, target);
        EXPECT_TRUE(fs::exists(work / "old-abc/gizmos/g1.gizmo")) << "a dry run changes nothing";

        c.operation();
        EXPECT_FALSE(fs::exists(work));
    }
}

}  // namespace
}  // namespace twk::test

namespace twk::test {
namespace {

// The flushes every commit point rests on: a tree with nested folders and a
// read-only file is flushed without error and without a change (on Windows
// FlushFileBuffers needs write access, so the read-only flag is cleared for
// the moment and must come back), and a folder's own entries likewise.
TEST_F(FolderSwapTest, FlushingATreeSucceedsAndChangesNothing) {
    write_text(target / "Tarnwick/sub/deeper/file.txt", "deep");
    fs::permissions(target / "Tarnwick/sub/only-old.txt", fs::perms::owner_read,
                    fs::perm_options::replace);
    const Tree tree = snapshot_with_times(target);

    platform::flush_tree(target / "Tarnwick");
    platform::flush_folder(target);

    EXPECT_EQ(snapshot_with_times(target), tree);
    EXPECT_THROW(platform::flush_tree(target / "missing"), fs::filesystem_error);
}

}  // namespace
}  // namespace twk::test
