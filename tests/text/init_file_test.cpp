/*
 * Runs install, uninstall and name lookup against real files in a temporary folder and compares
 * the bytes left on disk. The usual path is to write exact bytes to init_py, call upsert_init_py
 * or remove_init_block, check the returned InitChange and read the file back, since the result
 * code alone would not show a lost byte. Tests of failing operations also look at what is left
 * behind. Expected blocks come from the builders in init_text, so these tests pin the file
 * handling and not the wording of the block.
 */
#include "core/initpy/init_file.h"

#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace twk {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;

// What an uninstall leaves when the block was the only content: the coding line and one LF, not an
// empty file.
const std::string kCodingOnly = std::string(INIT_CODING_LINE) + "\n";

class InitFileTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    // dir must stay declared before init_py: members are initialized in the order of their
    // declaration, and this path is built from dir.
    fs::path init_py = dir / "init.py";

    // The order of a directory listing is unspecified, so callers compare the result with a list
    // of one name or look at its size only. An extra name means that a write left a temporary file
    // behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(InitFileTest, MissingFileIsCreatedOnInstallOnly) {
    EXPECT_EQ(remove_init_block(init_py), InitChange::absent);
    EXPECT_FALSE(fs::exists(init_py));
    // With no file to read and no fallback passed, the lookup answers with its default name.
    EXPECT_EQ(infer_installed_plugin_name(dir.path()), "Tarnwick");

    EXPECT_EQ(upsert_init_py(init_py, "Tarnwick"), InitChange::created);
    EXPECT_EQ(read_bytes(init_py), new_init_text("Tarnwick"));
    // rfind with position 0 can match only at the very start, so this is a prefix test. It spells
    // the first bytes out, because the line above would also pass if new_init_text itself were
    // wrong.
    EXPECT_EQ(read_bytes(init_py).rfind("# -*- coding: utf-8 -*-\n\n# >>> Tarnwick", 0), 0u);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"init.py"});
}

TEST_F(InitFileTest, TargetThatIsAFileCountsAsHavingNoInitPy) {
    const fs::path not_a_folder = dir / "nuke";
    write_bytes(not_a_folder, "plain file");
    // Uninstall and lookup take a path through a plain file as nothing installed, while install
    // has to write there and so must report the error.
    EXPECT_EQ(remove_init_block(not_a_folder / "init.py"), InitChange::absent);
    EXPECT_EQ(infer_installed_plugin_name(not_a_folder), "Tarnwick");
    try {
        upsert_init_py(not_a_folder / "init.py", "Tarnwick");
        // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the check
        // below that the plain file is untouched still runs.
        ADD_FAILURE() << "expected a file system error";
    } catch (const fs::filesystem_error& error) {
#if defined(_WIN32)
        // Windows reports a path through a file as not found (ERROR_PATH_NOT_FOUND).
        EXPECT_EQ(error.code(), std::error_code(3, std::system_category()));
#else
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
#endif
    }
    EXPECT_EQ(read_bytes(not_a_folder), "plain file");
}

TEST_F(InitFileTest, InstallRewritesInUtf8WithLfAndNoBom) {
    // The first install appends: the BOM goes and CRLF becomes LF, but the three blank lines
    // between the user's statements stay.
    write_bytes(init_py, "\xEF\xBB\xBFimport os\r\n\r\n\r\n\r\nx = 1\r\n");
    EXPECT_EQ(upsert_init_py(init_py, "Tarnwick"), InitChange::block_added);
    const std::string once = read_bytes(init_py);
    EXPECT_EQ(once, "import os\n\n\n\nx = 1\n\n" + build_init_block("Tarnwick"));

    // The second install replaces the block, and that path also collapses blank lines: four LFs in
    // a row become two. A third run must change nothing more, so repeated installs settle on one
    // text.
    EXPECT_EQ(upsert_init_py(init_py, "Tarnwick"), InitChange::block_replaced);
    const std::string twice = read_bytes(init_py);
    EXPECT_EQ(twice, "import os\n\nx = 1\n\n" + build_init_block("Tarnwick"));
    upsert_init_py(init_py, "Tarnwick");
    EXPECT_EQ(read_bytes(init_py), twice);
}

// Each input would change if it were decoded and written back: a BOM, GB18030 without a
// declaration, CRLF or lone CR line ends. The last one holds a block, but of another name. Without
// a block to remove, the file must not be rewritten at all.
TEST_F(InitFileTest, UninstallWithoutABlockKeepsEveryByte) {
    const std::vector<std::string> originals = {
        "\xEF\xBB\xBFimport os\r\nx = 1\r\n",
        "# \xD6\xD0\xCE\xC4\r\n",
        "a\rb\r",
        build_init_block("Other"),
    };
    for (const std::string& original : originals) {
        write_bytes(init_py, original);
        EXPECT_EQ(remove_init_block(init_py, "Tarnwick"), InitChange::unchanged);
        EXPECT_EQ(read_bytes(init_py), original);
    }
}

TEST_F(InitFileTest, UninstallOfTheOnlyContentLeavesTheCodingLine) {
    upsert_init_py(init_py, "Tarnwick");
    EXPECT_EQ(remove_init_block(init_py), InitChange::block_removed);
    EXPECT_EQ(read_bytes(init_py), kCodingOnly);
    EXPECT_EQ(infer_installed_plugin_name(dir.path(), "Fallback"), "Fallback");

    // Installing over the lone coding line must give the same file as a first install, with no
    // second coding line and no extra blank lines.
    upsert_init_py(init_py, "Tarnwick");
    EXPECT_EQ(read_bytes(init_py), new_init_text("Tarnwick"));
}

TEST_F(InitFileTest, InferReadsTheFirstNamedBlock) {
    // Both names are present and the default equals the second, so the answer Other can only come
    // from reading the first block.
    write_bytes(init_py, "x = 1\r\n" + build_init_block("Other") + build_init_block("Tarnwick"));
    EXPECT_EQ(infer_installed_plugin_name(dir.path()), "Other");
    write_bytes(init_py, "import os\n");
    EXPECT_EQ(infer_installed_plugin_name(dir.path()), "Tarnwick");
    EXPECT_EQ(infer_installed_plugin_name(dir.path(), "Mine"), "Mine");
}

// Both sides are raw bytes and not text, because the encoding on disk is what these cases are
// about.
struct EncodingCase {
    const char* what;
    std::string original;  // bytes on disk before the install
    std::string expected;  // bytes after the install
};

// The old encoding survives only if the file declares a non-UTF-8 coding. The bytes E9 FF stay as
// they are under a latin-1 line, but without one they become the two-byte UTF-8 forms of é and ÿ.
// A file that declares utf-8 and yet had to be read as Latin-1 is written as UTF-8, which makes
// its declaration true.
TEST_F(InitFileTest, NonUtf8FilesAreWrittenBackAsTheirDeclarationSays) {
    const std::string block = build_init_block("Tarnwick");
    const std::vector<EncodingCase> cases = {
        {"gb18030 without declaration becomes utf-8", "# \xD6\xD0\xCE\xC4\n", "# 中文\n\n" + block},
        {"gb18030 declared stays gb18030", "# coding: gbk\r\n# \xD6\xD0\xCE\xC4\r\n",
         "# coding: gbk\n# \xD6\xD0\xCE\xC4\n\n" + block},
        {"latin-1 declared stays latin-1", "# -*- coding: latin-1 -*-\nname = '\xE9\xFF'\n",
         "# -*- coding: latin-1 -*-\nname = '\xE9\xFF'\n\n" + block},
        {"latin-1 without declaration becomes utf-8", "name = '\xE9\xFF'\n",
         "name = '\u00e9\u00ff'\n\n" + block},
        {"declared utf-8 read as latin-1 becomes utf-8", "# coding: utf-8\nx = '\xFF'\n",
         "# coding: utf-8\nx = '\u00ff'\n\n" + block},
    };
    for (const auto& c : cases) {
        // Replaces the whole file, so no block from the case before is carried over.
        write_bytes(init_py, c.original);
        upsert_init_py(init_py, "Tarnwick");
        EXPECT_EQ(read_bytes(init_py), c.expected) << c.what;
    }
}

// The file stays in its declared encoding, so the user's own strings keep
// their meaning; the name it cannot hold is written in Python's escaped form
// and read back as itself.
TEST_F(InitFileTest, DeclaredLatinOneKeepsItsEncodingWhenTheNameDoesNotFit) {
    write_bytes(init_py, "# coding: latin-1\nx = '\xE9'\n");
    upsert_init_py(init_py, "中文");
    EXPECT_EQ(read_bytes(init_py),
              "# coding: latin-1\nx = '\xE9'\n\n" + build_init_block("中文", LiteralForm::ascii));
    // The doubled backslashes stand for single ones on disk: the name is written as plain ASCII
    // escapes, which Latin-1 can hold.
    EXPECT_NE(read_bytes(init_py).find("nuke.pluginAddPath('./\\u4e2d\\u6587')"),
              std::string::npos);
    EXPECT_EQ(infer_installed_plugin_name(dir.path()), "中文");
    // The escaped block is found as the name's own: replaced, then removed.
    EXPECT_EQ(upsert_init_py(init_py, "中文"), InitChange::block_replaced);
    EXPECT_EQ(read_bytes(init_py),
              "# coding: latin-1\nx = '\xE9'\n\n" + build_init_block("中文", LiteralForm::ascii));
    // Removal also takes the blank line that the install put before the block, so the file is back
    // to its first bytes, E9 included.
    EXPECT_EQ(remove_init_block(init_py, "中文"), InitChange::block_removed);
    EXPECT_EQ(read_bytes(init_py), "# coding: latin-1\nx = '\xE9'\n");
}

TEST_F(InitFileTest, UninstallKeepsADeclaredEncoding) {
    // The block for this name is pure ASCII, so it can be joined to GB18030 bytes and the file
    // still decodes as one encoding.
    write_bytes(init_py, "# coding: gbk\n# \xD6\xD0\n" + build_init_block("Tarnwick"));
    EXPECT_EQ(remove_init_block(init_py), InitChange::block_removed);
    EXPECT_EQ(read_bytes(init_py), "# coding: gbk\n# \xD6\xD0\n");
}

// What early installers wrote unmarked goes when no marked block is there,
// and is told apart from a marked block; a marked block goes first.
TEST_F(InitFileTest, UninstallOfAnUnmarkedBlockSaysSo) {
    const std::string user = "import os\n";
    // The unmarked lines are the whole of what follows the user's line, so the file must return to
    // exactly that line.
    write_bytes(init_py, user + build_legacy_block("Tarnwick"));
    EXPECT_EQ(remove_init_block(init_py), InitChange::legacy_block_removed);
    EXPECT_EQ(read_bytes(init_py), user);
    // One call removes one kind only. The marked block goes and the unmarked one stays for a later
    // uninstall; the empty line that stood between them is trimmed from the end.
    write_bytes(init_py,
                user + build_legacy_block("Tarnwick") + "\n" + build_init_block("Tarnwick"));
    EXPECT_EQ(remove_init_block(init_py), InitChange::block_removed);
    EXPECT_EQ(read_bytes(init_py), user + build_legacy_block("Tarnwick"));
}

// Unlike a missing file, a folder named init.py is an error for the lookup and the uninstall too.
// The lookup is given only the parent folder, yet the error must name init.py itself.
TEST_F(InitFileTest, AFolderInPlaceOfInitPyFailsWithTheSystemError) {
    fs::create_directory(init_py);
    // Each operation runs in its own try, so a failure in one does not hide the results of the
    // others.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { upsert_init_py(init_py, "Tarnwick"); },
             [&] { remove_init_block(init_py); },
             [&] { infer_installed_plugin_name(dir.path()); },
         }) {
        try {
            operation();
            ADD_FAILURE() << "expected a file system error";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::is_a_directory);
            EXPECT_EQ(error.path1(), init_py);
        }
    }
    EXPECT_TRUE(fs::is_directory(init_py));
    EXPECT_TRUE(fs::is_empty(init_py));
}

TEST_F(InitFileTest, AtMostTheLimitIsReadAndALargerFileIsRefusedUnread) {
    write_bytes(init_py, "# large\n");
    // resize_file pads with zero bytes. Each is a valid one-byte UTF-8 character, so the decoded
    // text has exactly as many bytes as the file.
    fs::resize_file(init_py, MAX_INIT_FILE_BYTES);
    EXPECT_EQ(read_init_file(init_py).text.size(), MAX_INIT_FILE_BYTES);
    EXPECT_NO_THROW(check_init_file(init_py));

    // One byte more is the smallest refused size, which together with the check above fixes the
    // limit as inclusive.
    fs::resize_file(init_py, MAX_INIT_FILE_BYTES + 1);
    const std::string refused = "init.py 太大（超过 64 MiB），安装器不读取它：" + init_py.string();
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { read_init_file(init_py); },
             [&] { check_init_file(init_py); },
             [&] { upsert_init_py(init_py, "Tarnwick"); },
         }) {
        try {
            operation();
            ADD_FAILURE() << "expected the installer's refusal";
        } catch (const InstallerError& error) {
            EXPECT_EQ(std::string(error.what()), refused);
        }
    }
    // The refused install must neither cut the large file short nor leave a new one beside it.
    EXPECT_EQ(fs::file_size(init_py), MAX_INIT_FILE_BYTES + 1);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"init.py"});
}

TEST_F(InitFileTest, ReplacementKeepsModeAndWritesThroughLinks) {
    const fs::path real = dir / "real_init.py";
    write_bytes(real, "x = 1\n");
    // Mode 0640 differs from the 0644 that a new file gets under a common umask, so a replacement
    // that forgot to copy the mode would show up below.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (const auto why = test::create_symlink_or_reason(real, init_py)) {
        GTEST_SKIP() << *why;
    }

    upsert_init_py(init_py, "Tarnwick");
    // Renaming a new file over init_py would turn the link into a regular file and leave the real
    // one without the block, so both are checked.
    EXPECT_TRUE(fs::is_symlink(init_py));
    EXPECT_EQ(read_bytes(real), "x = 1\n\n" + build_init_block("Tarnwick"));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The two entries are the link and the file it points to.
    EXPECT_EQ(folder_entries().size(), 2u) << "no temporary file may be left behind";
}

// Permission checks need a user without root rights; the tests drop them.
class InitFilePermissionTest : public InitFileTest {
  protected:
    // Opens the folder to everyone, so that code running without root rights can create files in
    // it. A test then takes away just the right it is about.
    void SetUp() override { fs::permissions(dir.path(), fs::perms::all); }
};

TEST_F(InitFilePermissionTest, ReadOnlyInitPyFailsAndStaysUnchanged) {
    // The file already holds the block, so the removal has something to write as well and cannot
    // pass as unchanged.
    const std::string original = "x = 1\n" + build_init_block("Tarnwick");
    write_bytes(init_py, original);
    fs::permissions(init_py,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Errors are turned into text inside and compared outside, so one string shows how both
    // operations ended, in order.
    const auto outcome = test::run_bound_by_read_only([&]() -> std::string {
        std::string report;
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { upsert_init_py(init_py, "Tarnwick"); },
                 [&] { remove_init_block(init_py); },
             }) {
            try {
                operation();
                report += "no error;";
            } catch (const fs::filesystem_error& error) {
                report += error.code().message() + ";";
            }
        }
        return report;
    });
    // An empty outcome means the operations were not run with reduced rights, so there is nothing
    // to judge. A root user ignores the read-only mode, and the test would fail for the wrong
    // reason.
    if (!outcome) {
        GTEST_SKIP() << "cannot drop root rights here";
    }
    const std::string denied = test::access_denied_text();
    EXPECT_EQ(*outcome, denied + ";" + denied + ";");
    EXPECT_EQ(read_bytes(init_py), original);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"init.py"});
}

TEST_F(InitFilePermissionTest, FailedWriteLeavesTheOldFileComplete) {
    const std::string original = "x = 1\n";
    write_bytes(init_py, original);
    // The file itself is open to everyone, so the expected error can come only from the folder,
    // which is closed to other users' new files by the next step.
    fs::permissions(init_py, fs::perms::all);
    // The file may be written but nothing may be created beside it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);

    const auto outcome = test::run_unprivileged([&]() -> std::string {
        try {
            upsert_init_py(init_py, "Tarnwick");
            return "no error";
        } catch (const fs::filesystem_error& error) {
            return error.code().message();
        }
    });
    if (!outcome) {
        GTEST_SKIP() << "cannot drop root rights here (none to drop on Windows, whose folders "
                        "refuse new files only through access control lists)";
    }
    // The install must give up when it cannot create a file beside init.py and not fall back to
    // overwriting it in place, where a broken write could leave half a file.
    EXPECT_EQ(*outcome, "Permission denied");
    EXPECT_EQ(read_bytes(init_py), original);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"init.py"});
}

}  // namespace
}  // namespace twk
