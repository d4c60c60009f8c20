// Entry names without the UTF-8 mark are code page 437 by its standard table
// (Python's cp437 codec is the oracle), so control bytes stay control
// characters; a name holding one is refused naming the entry, whether it is
// marked UTF-8 or not, before anything is written.
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <sstream>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t UTF8 = 0x0800;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Each entry's name as Python's zipfile decodes it (cp437 unless marked
// UTF-8), as hexadecimal UTF-8, one a line.
std::vector<std::string> python_names(const fs::path& zip) {
    const std::string script =
        "import sys, zipfile\n"
        "for info in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    print(info.orig_filename.encode('utf-8').hex())\n";
    std::istringstream lines(run_command(std::string(TWK_PYTHON_EXECUTABLE) + " -c " +
                                         shell_quote(script) + " " + shell_quote(zip.string()))
                                 .output);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

std::string control_message(const std::string& shown) {
    return "压缩包中的条目名含有控制字符：“" + shown +
           "”。\n条目名不能含有控制字符或换行，请重新打包。";
}

class EntryNames : public EngineTest {};

TEST_F(EntryNames, CodePage437IsReadByTheStandardTableAsPythonReadsIt) {
    // Every byte but NUL, sixteen to a name, and 0x7F once among ASCII and
    // once beside a byte that is not (libzip read it differently in each).
    std::vector<RawEntry> entries;
    for (int first = 0x00; first < 0x100; first += 0x10) {
        std::string name;
        for (int b = std::max(first, 1); b < first + 0x10; ++b) {
            name.push_back(static_cast<char>(b));
        }
        entries.push_back(raw_entry(name));
    }
    entries.push_back(raw_entry("del\x7f"));
    entries.push_back(raw_entry("del\x7f\x80"));
    const fs::path zip = scratch / "archives/cp437.zip";
    write_raw_zip(zip, entries);

    const std::vector<std::string> expected = python_names(zip);
    const ZipArchive archive(zip);
    ASSERT_EQ(archive.entry_count(), expected.size());
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
        EXPECT_EQ(hex(archive.entry_name(i)), expected[i]) << "entry " << i;
    }
    EXPECT_EQ(archive.entry_name(0).substr(0, 3), "\x01\x02\x03");
    EXPECT_EQ(archive.entry_name(entries.size() - 2), "del\x7f");
    EXPECT_EQ(archive.entry_name(entries.size() - 1), "del\x7f\u00c7");
}

TEST_F(EntryNames, WithControlCharactersAreRefusedNamingTheEntry) {
    const struct {
        const char* title;
        RawEntry entry;
        std::string decoded;  // the name as text, as Python reads it
        std::string shown;    // the name as the message shows it
    } cases[] = {
        {"0x01 in code page 437", raw_entry("Tarnwick/a\x01z.txt"), "Tarnwick/a\x01z.txt",
         "Tarnwick/a\\x01z.txt"},
        {"0x7F alone", raw_entry("Tarnwick/del\x7f.txt"), "Tarnwick/del\x7f.txt",
         "Tarnwick/del\\x7f.txt"},
        {"0x7F beside a letter of the upper half", raw_entry("Tarnwick/\x7f\x80.txt"),
         "Tarnwick/\x7f\u00c7.txt", "Tarnwick/\\x7f\u00c7.txt"},
        {"a tab", raw_entry("Tarnwick/tab\t.txt"), "Tarnwick/tab\t.txt", "Tarnwick/tab\\t.txt"},
        {"a line feed", raw_entry("Tarnwick/line\nfeed.txt"), "Tarnwick/line\nfeed.txt",
         "Tarnwick/line\\nfeed.txt"},
        {"a carriage return", raw_entry("Tarnwick/cr\r.txt"), "Tarnwick/cr\r.txt",
         "Tarnwick/cr\\r.txt"},
        {"a NUL, where libzip's name ends", raw_entry(std::string("Tarnwick/te\0st.txt", 18)),
         std::string("Tarnwick/te\0st.txt", 18), "Tarnwick/te\\x00st.txt"},
        {"0x01 in a name marked UTF-8 (libzip: archive inconsistent)",
         raw_entry("Tarnwick/\u4e2d\x01.txt", "x", UTF8), "Tarnwick/\u4e2d\x01.txt",
         "Tarnwick/\u4e2d\\x01.txt"},
        {"U+0085 in a name marked UTF-8", raw_entry("Tarnwick/nel\u0085.txt", "x", UTF8),
         "Tarnwick/nel\u0085.txt", "Tarnwick/nel\\x85.txt"},
        {"an escape sequence outside the plug-in folder", raw_entry("docs/\x1b[31mred.txt"),
         "docs/\x1b[31mred.txt", "docs/\\x1b[31mred.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
        entries.push_back(c.entry);
        const fs::path zip = scratch / "archives" / ("control" + std::to_string(n) + ".zip");
        write_raw_zip(zip, entries);

        // Python reads the same name, control character and all.
        const std::vector<std::string> python = python_names(zip);
        ASSERT_EQ(python.size(), 4u);
        EXPECT_EQ(python[3], hex(c.decoded));

        const fs::path target = scratch / ("target" + std::to_string(n++));
        write_text(target / "init.py", "user init\n");
        write_text(target / "Tarnwick/old.txt", "the old plug-in\n");
        const Tree before = snapshot(target);
        EXPECT_EQ(failure_text<InstallerError>([&] { inspect_plugin_zip(zip); }),
                  control_message(c.shown));
        EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(zip, target); }),
                  control_message(c.shown));
        EXPECT_EQ(snapshot(target), before);
        EXPECT_TRUE(leftovers().empty());
    }

    // An archive that holds no plug-in keeps the reader's own refusal.
    const fs::path no_plugin = scratch / "archives/no-plugin.zip";
    write_raw_zip(no_plugin, {raw_entry("docs/\u4e2d\x01.txt", "x", UTF8)});
    const std::string text = failure_text<ZipError>([&] { inspect_plugin_zip(no_plugin); });
    EXPECT_NE(text.find("Zip archive inconsistent"), std::string::npos) << text;
}

}  // namespace
}  // namespace twk::test
