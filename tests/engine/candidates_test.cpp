/*
 * Checks which zip files a folder search returns, in what order, and in what form. A helper
 * reduces the returned paths to bare names while asserting that each is absolute and lies directly
 * in the canonical folder, so a table can compare plain lists. The test for links compares the
 * path itself, because a resolved link may lie in another folder.
 */
#include "core/archive/candidates.h"

#include "engine_fixture.h"

#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> candidate_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::path& path : find_candidate_zip_files(folder)) {
        EXPECT_TRUE(path.is_absolute()) << path;
        EXPECT_EQ(path.parent_path(), fs::canonical(folder)) << path;
        names.push_back(path.filename().string());
    }
    return names;
}

TEST(CandidateArchives, PreferredNamesFirstInPlainLowerCaseTextOrder) {
    // Once a name starting with Tarnwick in any letter case is present, the others drop out, as
    // other.zip does in the first row. Order is by character and not by number: '1' sorts before
    // '9', so 10 precedes 9, and '-' before '.', so Tarnwick-2.zip precedes Tarnwick.zip.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Tarnwick-2.zip", "tarnwick.ZIP", "other.zip"}, {}, {"Tarnwick-2.zip", "tarnwick.ZIP"}},
        {{"b.zip", "A.zip"}, {}, {"A.zip", "b.zip"}},
        {{"Tarnwick-9.zip", "Tarnwick-10.zip"}, {}, {"Tarnwick-10.zip", "Tarnwick-9.zip"}},
        {{"Tarnwick.zip", "Tarnwick-2.zip"}, {}, {"Tarnwick-2.zip", "Tarnwick.zip"}},
        {{"TARNWICK-2.Zip", "x.zipx", "notes.txt"}, {}, {"TARNWICK-2.Zip"}},
        {{"x.zipx", "a.zip.bak", "zip"}, {}, {}},
        {{".hidden.zip", "visible.zip"},
         {"folder.zip"},
         {".hidden.zip", "folder.zip", "visible.zip"}},
        {{"Ztarnwick.zip"}, {"Tarnwick-dir.zip"}, {"Tarnwick-dir.zip"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        for (const std::string& name : c.files) {
            write_bytes(dir / name, "x");
        }
        // Folders are matched by name like files, so folder.zip is expected among the results.
        for (const std::string& name : c.folders) {
            fs::create_directory(dir / name);
        }
        // Present in each case, so a search that descended into subfolders would return deep.zip
        // and fail.
        fs::create_directories(dir / "sub.d");
        write_bytes(dir / "sub.d" / "deep.zip", "x");
        EXPECT_EQ(candidate_names(dir.path()), c.expected);
    }
}

TEST(CandidateArchives, MissingOrUnlistableFolderGivesNothing) {
    const TempDir dir;
    EXPECT_TRUE(find_candidate_zip_files(dir / "missing").empty());
    write_bytes(dir / "file.zip", "x");
    EXPECT_TRUE(find_candidate_zip_files(dir / "file.zip").empty());
}

TEST(CandidateArchives, LinksAreReturnedResolved) {
    const TempDir dir;
    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "Tarnwick-1.zip", "x");
    fs::create_directory(dir / "exe");
    if (const auto why = create_symlink_or_reason(dir / "real" / "Tarnwick-1.zip",
                                                  dir / "exe" / "Tarnwick-link.zip")) {
        GTEST_SKIP() << *why;
    }
    const std::vector<fs::path> found = find_candidate_zip_files(dir / "exe");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], fs::canonical(dir / "real" / "Tarnwick-1.zip"));
}

}  // namespace
}  // namespace twk::test
