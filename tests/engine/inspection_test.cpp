/*
 * Checks which folder of an archive inspect_plugin_zip takes for the plug-in, how it decodes entry
 * names, and which error it raises for a path or archive it cannot use. The tests write small
 * archives under the scratch folder and compare the result or the text of the exception.
 * InstallerError stands for a refusal by the installer's own rules, ZipError for a failure while
 * reading the archive. Some archives are patched after writing or made by Info-ZIP and Python, so
 * the reader is not tried only on what the builder writes.
 */
#include "core/archive/inspection.h"

#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "engine_fixture.h"

#include <zip.h>

#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const std::string NO_PLUGIN_TEXT =
    "压缩包中没有找到有效插件目录。\n要求 zip 内至少存在一个目录同时包含 "
    "__init__.py、init.py、menu.py。";

// Keeps the parts in the order given, which matters because the cases about first appearance
// depend on the order of entries.
std::vector<ZipItem> concat(std::initializer_list<std::vector<ZipItem>> parts) {
    std::vector<ZipItem> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct LayoutCase {
    const char* title;
    std::vector<ZipItem> items;
    const char* expected_name;  // nullptr: refused with the no-plug-in text
};

class Inspection : public EngineTest {};

TEST_F(Inspection, ChoosesTheShallowestShortestFirstQualifyingFolder) {
    // Only this entry asks for a UTF-8 name. The other two files of its case leave the encoding to
    // the builder, and all three names still have to decode to one folder.
    ZipItem utf8_name = zip_file("插件/__init__.py");
    utf8_name.encoding = ZipItem::NameEncoding::utf8;
    // The rules apply in turn. Depth comes first: b beats a/x although it appears later. Then
    // length: Plug has 4 letters and beats Tarnwick with 8. Zeta, beta and Alfa all have 4, so
    // their lower-cased text decides and alfa comes first. Names that differ only in case go to
    // the one seen first: Q appears before q, and wins although q has its three files complete
    // earlier. The expected name is the last part of the path, so Tarnwick-1.0/Tarnwick gives
    // Tarnwick.
    const LayoutCase cases[] = {
        {"plain folder", plugin_files("Tarnwick"), "Tarnwick"},
        {"nested folder", plugin_files("Tarnwick-1.0/Tarnwick"), "Tarnwick"},
        {"top level only", plugin_files(""), nullptr},
        {"Init.py instead of init.py",
         {zip_file("T/__init__.py"), zip_file("T/Init.py"), zip_file("T/menu.py")},
         nullptr},
        {"a file missing", {zip_file("T/__init__.py"), zip_file("T/init.py")}, nullptr},
        {"files spread over folders",
         {zip_file("A/__init__.py"), zip_file("A/init.py"), zip_file("B/menu.py")},
         nullptr},
        {"depth wins over order", concat({plugin_files("a/x"), plugin_files("b")}), "b"},
        {"length wins at equal depth", concat({plugin_files("Tarnwick"), plugin_files("Plug")}),
         "Plug"},
        {"lower-cased text breaks length ties",
         concat({plugin_files("Zeta"), plugin_files("beta"), plugin_files("Alfa")}), "Alfa"},
        {"case-only difference keeps first appearance",
         concat({plugin_files("TARNWICK"), plugin_files("Tarnwick")}), "TARNWICK"},
        {"case-only difference keeps first appearance, reversed",
         concat({plugin_files("Tarnwick"), plugin_files("TARNWICK")}), "Tarnwick"},
        {"first appearance of the folder, not of its last file",
         {zip_file("Q/__init__.py"), zip_file("q/__init__.py"), zip_file("q/init.py"),
          zip_file("q/menu.py"), zip_file("Q/init.py"), zip_file("Q/menu.py")},
         "Q"},
        {"backslash names",
         {zip_folder("Tarnwick\\"), zip_file("Tarnwick\\__init__.py"),
          zip_file("Tarnwick\\init.py"), zip_file("Tarnwick\\menu.py")},
         "Tarnwick"},
        {"folder entries are left out",
         {zip_folder("F/__init__.py/"), zip_folder("F/init.py/"), zip_file("F/menu.py")},
         nullptr},
        {"other entries beside the plug-in",
         concat({{zip_file("README.txt"), zip_folder("docs/")}, plugin_files("pkg/Tarnwick")}),
         "Tarnwick"},
        {"UTF-8 name with flag bit 11",
         {utf8_name, zip_file("插件/init.py"), zip_file("插件/menu.py")},
         "插件"},
        {"folder entries only", {zip_folder("Tarnwick/"), zip_folder("Tarnwick/sub/")}, nullptr},
    };
    int n = 0;
    for (const LayoutCase& c : cases) {
        const fs::path zip = archive("case" + std::to_string(n++) + ".zip", c.items);
        if (c.expected_name == nullptr) {
            EXPECT_EQ(failure_text<InstallerError>([&] { inspect_plugin_zip(zip); }),
                      NO_PLUGIN_TEXT)
                << c.title;
            continue;
        }
        const ZipInspectionResult result = inspect_plugin_zip(zip);
        EXPECT_EQ(result.package_dir_name, c.expected_name) << c.title;
        // The result holds the resolved path, so a scratch folder reached through a symbolic link
        // still compares equal.
        EXPECT_EQ(result.zip_path, fs::canonical(zip)) << c.title;
        EXPECT_EQ(result.required_files,
                  (std::vector<std::string>{"__init__.py", "init.py", "menu.py"}));
    }
}

TEST_F(Inspection, DecodesUnmarkedNamesAsUtf8WhenAllAreElseCodePage437) {
    // Unmarked names that are all valid UTF-8 ("╔", as macOS writes them) read
    // as UTF-8; others from this Unix host as code page 437 ("é" beside a
    // lone 0xE9 is no UTF-8); Python's zipfile, told that encoding, agrees.
    const struct {
        std::string raw;
        // How the builder is to write the name, not how it should be read: the third row is
        // written as cp437 and yet expected to read as UTF-8.
        ZipItem::NameEncoding encoding;
        // In the first row 0x80 cannot start a UTF-8 character, so the three bytes read as Ç, ü
        // and é. In the second, C3 A9 alone would be é, but the final E9 lacks its following
        // bytes, so the whole name falls back to code page 437 and C3 A9 becomes ├⌐. In the third,
        // E2 95 94 is one complete character.
        std::string expected;
        // Python applies this only to names without the UTF-8 mark, so cp437 in the last row does
        // not change how that marked name is read.
        const char* python_encoding;
    } cases[] = {
        {"\x80\x81\x82", ZipItem::NameEncoding::cp437, "Çüé", "cp437"},
        {"\xC3\xA9t\xE9", ZipItem::NameEncoding::cp437, "├⌐tΘ", "cp437"},
        {"\xE2\x95\x94", ZipItem::NameEncoding::cp437, "╔", "utf-8"},
        {"été", ZipItem::NameEncoding::utf8, "été", "cp437"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // libzip writes no unmarked name that happens to be valid UTF-8, so
        // such names are patched in over a placeholder of the same length.
        const bool patch = c.encoding == ZipItem::NameEncoding::cp437;
        // The same length keeps the name lengths and offsets in the headers right after the patch.
        const std::string placeholder(c.raw.size(), 'Q');
        std::vector<ZipItem> items = plugin_files(patch ? placeholder : c.raw);
        for (ZipItem& item : items) {
            item.encoding = c.encoding;
        }
        const fs::path zip = archive("names" + std::to_string(n++) + ".zip", items);
        if (patch) {
            // The slash ties the match to the folder part of a name, so a bare run of Q elsewhere
            // is left alone.
            patch_bytes(zip, placeholder + "/", c.raw + "/");
        }
        EXPECT_EQ(inspect_plugin_zip(zip).package_dir_name, c.expected);

        ProcessRequest request;
        request.arguments = {TWK_PYTHON_EXECUTABLE, "-c",
                             "import sys,zipfile; "
                             "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1], "
                             "metadata_encoding=sys.argv[2]).namelist()[0].encode())",
                             tool_path(zip), c.python_encoding};
        const CommandResult python = run_process(request);
        ASSERT_EQ(python.exit_code, 0);
        // The script prints only the first entry, so plugin_files has to put __init__.py first. It
        // writes encoded bytes to the raw output, which keeps the console's own encoding out of
        // the comparison.
        EXPECT_EQ(python.output, c.expected + "/__init__.py") << "python's zipfile disagrees";
    }
}

TEST_F(Inspection, NamesMarkedUtf8ThatAreNotUtf8AreAReaderError) {
    // 0xFF occurs nowhere in valid UTF-8. The name is written unmarked and the flag set
    // afterwards, so that the mark and the bytes contradict each other.
    std::vector<ZipItem> items = plugin_files("Bad\xFF");
    for (ZipItem& item : items) {
        item.encoding = ZipItem::NameEncoding::cp437;
    }
    const fs::path zip = archive("bad-utf8.zip", items);
    set_utf8_flag_on_all_entries(zip);
    const std::string text = failure_text<ZipError>([&] { inspect_plugin_zip(zip); });
    EXPECT_NE(text.find("bad-utf8.zip"), std::string::npos) << text;
    // The failed read must leave nothing behind in the temp folder.
    EXPECT_TRUE(snapshot(tmp).empty());
}

TEST_F(Inspection, RefusesMissingPathsAndOtherExtensionsWithThePathAsGiven) {
    const fs::path folder = scratch / "archives";
    // These files exist, so the refusal has to come from the name and not from a missing file.
    // Only the last extension counts, which makes archive.zip.bak a .bak file. A name that is just
    // .zip has no extension at all, since its leading dot belongs to the stem, and the extension
    // of "dot." is a single dot.
    write_text(folder / "report.txt", "x");
    write_text(folder / "archive.zip.bak", "x");
    write_text(folder / ".zip", "x");
    write_text(folder / "noext", "x");
    write_text(folder / "dot.", "x");
    const struct {
        fs::path path;
        std::string expected;
    } cases[] = {
        {folder / "missing.zip", "找不到插件压缩包：" + (folder / "missing.zip").string()},
        // Shown in the system's own form: relative\missing.zip on Windows.
        {"relative/./missing.zip",
         "找不到插件压缩包：" + (fs::path("relative") / "missing.zip").string()},
        {folder / "report.txt", "不是 zip 文件：" + (folder / "report.txt").string()},
        {folder / "archive.zip.bak", "不是 zip 文件：" + (folder / "archive.zip.bak").string()},
        {folder / ".zip", "不是 zip 文件：" + (folder / ".zip").string()},
        {folder / "noext", "不是 zip 文件：" + (folder / "noext").string()},
        {folder / "dot.", "不是 zip 文件：" + (folder / "dot.").string()},
    };
    for (const auto& c : cases) {
        // A relative path stays relative in the message, though its "." part is gone:
        // relative/./missing.zip is shown as relative/missing.zip.
        EXPECT_EQ(failure_text<InstallerError>([&] { inspect_plugin_zip(c.path); }), c.expected);
    }
}

TEST_F(Inspection, UpperCaseExtensionPassesAndAFolderNamedZipFailsInTheReader) {
    const fs::path upper = archive("archive.ZIP", plugin_files("Tarnwick"));
    EXPECT_EQ(inspect_plugin_zip(upper).package_dir_name, "Tarnwick");

    // The folder's name passes the extension check, so it is refused only later, as a ZipError
    // with a text of its own.
    fs::create_directories(scratch / "x.zip");
    EXPECT_EQ(failure_text<ZipError>([&] { inspect_plugin_zip(scratch / "x.zip"); }),
              "插件压缩包是一个文件夹，不是文件：" + shown(scratch / "x.zip"));

    // The name is acceptable here and only the content is wrong, which shows when the archive is
    // opened. The end of the message is libzip's own wording.
    write_text(scratch / "fake.zip", "this is no zip archive at all");
    EXPECT_EQ(failure_text<ZipError>([&] { inspect_plugin_zip(scratch / "fake.zip"); }),
              "cannot open zip archive " + shown(scratch / "fake.zip") + ": Not a zip archive");
}

TEST_F(Inspection, ReadsArchivesMadeByOtherTools) {
    // Info-ZIP's zip stores folder entries and relative names; Python's zipfile
    // marks non-ASCII names as UTF-8.
    write_text(scratch / "src/wrap/Tarnwick/__init__.py", "");
    // Empty files are enough, because a folder qualifies by the names in it and not by their
    // contents.
    write_text(scratch / "src/wrap/Tarnwick/init.py", "");
    write_text(scratch / "src/wrap/Tarnwick/menu.py", "");
    const fs::path by_zip = scratch / "by-zip.zip";
    ProcessRequest zip_tool;
    zip_tool.arguments = {TWK_ZIP_EXECUTABLE, "-qr", tool_path(by_zip), "wrap"};
    // The tool runs inside src and is given the relative name wrap, so the entries start with
    // wrap/. That folder lacks the three files itself, and the choice falls on Tarnwick below it.
    zip_tool.folder = scratch / "src";
    ASSERT_EQ(run_process(zip_tool).exit_code, 0);
    EXPECT_EQ(inspect_plugin_zip(by_zip).package_dir_name, "Tarnwick");

    const fs::path by_python = scratch / "by-python.zip";
    ProcessRequest python;
    // writestr adds no entries for the folders, so both have to be worked out from the file names
    // alone.
    python.arguments = {TWK_PYTHON_EXECUTABLE, "-c",
                        "import sys,zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    [z.writestr('外层/汉化插件/' + n, '') for n in "
                        "('__init__.py', 'init.py', 'menu.py')]",
                        tool_path(by_python)};
    ASSERT_EQ(run_process(python).exit_code, 0);
    EXPECT_EQ(inspect_plugin_zip(by_python).package_dir_name, "汉化插件");
}

}  // namespace
}  // namespace twk::test
