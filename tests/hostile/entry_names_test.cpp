// Entry names without the UTF-8 mark are code page 437 by its standard table
// (Python's cp437 codec is the oracle), so control bytes stay control
// characters; a name holding one is refused naming the entry, whether it is
// marked UTF-8 or not, before anything is written. So are, on Windows, names
// Windows cannot hold, and everywhere entries of a compression method the
// reader cannot unpack.
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/text/utf8_path.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <zipconf.h>

#include <sstream>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif
constexpr bool LIBZIP_READS_LZMA = LIBZIP_VERSION_MAJOR > 1 ||
                                   (LIBZIP_VERSION_MAJOR == 1 && LIBZIP_VERSION_MINOR >= 8);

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
    ProcessRequest python;
    python.arguments = {TWK_PYTHON_EXECUTABLE, "-c", script, tool_path(zip)};
    std::istringstream lines(run_process(python).output);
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
        write_old_install(target);
        expect_refused_before_writing(zip, target, control_message(c.shown));
    }

    // An archive that holds no plug-in keeps the reader's own refusal.
    const fs::path no_plugin = scratch / "archives/no-plugin.zip";
    write_raw_zip(no_plugin, {raw_entry("docs/\u4e2d\x01.txt", "x", UTF8)});
    const std::string text = failure_text<ZipError>([&] { inspect_plugin_zip(no_plugin); });
    EXPECT_NE(text.find("Zip archive inconsistent"), std::string::npos) << text;
}

TEST_F(EntryNames, ThatWindowsCannotHoldAreRefusedThereNamingTheEntry) {
    const std::string forbidden = "Windows 的文件名不能含有 < > : \" | ? *，请重新打包。";
    const std::string at_end = "Windows 的文件名不能以“.”或空格结尾，请重新打包。";
    const auto device = [](const std::string& name) {
        return "“" + name +
               "”是 Windows 的设备名（CON、PRN、AUX、NUL、COM1–COM9、LPT1–LPT9 等），请重新打包。";
    };
    const struct {
        std::string entry;
        std::string reason;  // on Windows; "" where Windows holds the name too
    } cases[] = {
        {"Tarnwick/aux.py", device("aux.py")},
        {"Tarnwick/NUL.txt", device("NUL.txt")},
        {"Tarnwick/con", device("con")},
        {"Tarnwick/COM1", device("COM1")},
        {"Tarnwick/lpt9.log", device("lpt9.log")},
        {"Tarnwick/com\u00b9.txt", device("com\u00b9.txt")},
        {"Tarnwick/Prn .tar.gz", device("Prn .tar.gz")},
        {"Tarnwick/sub/CONOUT$/x.py", device("CONOUT$")},
        {"docs/aux.txt", device("aux.txt")},  // outside the plug-in, but unpacked too
        {"Tarnwick/a:b.py", forbidden},
        {"Tarnwick/what?.txt", forbidden},
        {"Tarnwick/a<b>.txt", forbidden},
        {"Tarnwick/pipe|.txt", forbidden},
        {"Tarnwick/q\"uote.txt", forbidden},
        {"Tarnwick/star*.txt", forbidden},
        {"Tarnwick/dot.", at_end},
        {"Tarnwick/space ", at_end},
        {"Tarnwick/folder./x.py", at_end},
        {"Tarnwick/auxiliary.py", ""},
        {"Tarnwick/com10.txt", ""},
        {"Tarnwick/nul_config.py", ""},
        {"Tarnwick/.hidden", ""},
        {"C:/docs/readme.txt", ""},  // a drive prefix is dropped on unpacking
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file(c.entry, "x"));
        const fs::path zip = archive("windows" + std::to_string(n) + ".zip", items);
        const fs::path target = scratch / ("target" + std::to_string(n++));
        write_old_install(target);

        if (!WINDOWS || c.reason.empty()) {
            // Linux holds every one of these names: the entry is installed as it is.
            install_from_zip(zip, target);
            if (c.entry.rfind("Tarnwick/", 0) == 0) {
                EXPECT_EQ(read_bytes(target / path_from_utf8(c.entry)), "x");
            }
            EXPECT_TRUE(leftovers().empty());
            continue;
        }
        const std::string message =
            "压缩包中的条目名在 Windows 上不能用作文件名：“" + c.entry + "”。\n" + c.reason;
        expect_refused_before_writing(zip, target, message);
    }
}

// Writes the plug-in with Python's zipfile, `data.bin` compressed by
// `method` (a zipfile constant's number), then gives that entry the method
// number `recorded` in both headers (a method Python cannot write).
fs::path python_archive(const fs::path& zip, int method, int recorded) {
    const std::string script =
        "import sys, zipfile\n"
        "path, method, recorded = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
        "with zipfile.ZipFile(path, 'w') as z:\n"
        "    for name in ('__init__.py', 'init.py', 'menu.py'):\n"
        "        z.writestr('Tarnwick/' + name, '# ' + name)\n"
        "    z.writestr('Tarnwick/data.bin', b'data ' * 1000, compress_type=method)\n"
        "data = bytearray(open(path, 'rb').read())\n"
        "for signature, at in ((b'PK\\x03\\x04', 8), (b'PK\\x01\\x02', 10)):\n"
        "    start = 0\n"
        "    while (start := data.find(signature, start)) >= 0:\n"
        "        name_at = start + (30 if at == 8 else 46)\n"
        "        if data[name_at:name_at + 17] == b'Tarnwick/data.bin':\n"
        "            data[start + at:start + at + 2] = recorded.to_bytes(2, 'little')\n"
        "        start += 4\n"
        "open(path, 'wb').write(data)\n";
    fs::create_directories(zip.parent_path());
    ProcessRequest python;
    python.arguments = {
        TWK_PYTHON_EXECUTABLE,   "-c", script, tool_path(zip), std::to_string(method),
        std::to_string(recorded)};
    EXPECT_EQ(run_process(python).exit_code, 0);
    return zip;
}

TEST_F(EntryNames, OfAMethodTheReaderCannotUnpackAreRefusedBeforeAnythingIsWritten) {
    const auto refusal = [](const std::string& method) {
        return "压缩包条目“Tarnwick/data.bin”使用的压缩方式 " + method +
               "在这里无法解压。\n"
               "只能解压不压缩（stored）或 deflate 压缩的条目，请用 deflate 重新打包。";
    };
    const struct {
        const char* title;
        int method;
        int recorded;
        std::string message;  // "" when it installs
    } cases[] = {
        {"deflate", 8, 8, ""},
        // The Windows build's libzip is made without bzip2; libzip reads LZMA
        // from version 1.8 on, where it is built with it (not on Windows).
        {"bzip2", 12, 12, WINDOWS ? refusal("bzip2（编号 12）") : ""},
        {"LZMA", 14, 14, WINDOWS || !LIBZIP_READS_LZMA ? refusal("LZMA（编号 14）") : ""},
        {"PPMd, which no build reads", 0, 98, refusal("PPMd（编号 98）")},
        {"a method no one knows", 0, 77, refusal("未知的压缩方式（编号 77）")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path zip = python_archive(
            scratch / "archives" / ("method" + std::to_string(n) + ".zip"), c.method, c.recorded);
        const fs::path target = scratch / ("target" + std::to_string(n++));
        write_old_install(target);
        if (c.message.empty()) {
            install_from_zip(zip, target);
            EXPECT_EQ(read_bytes(target / "Tarnwick/data.bin"), [] {
                std::string data;
                for (int i = 0; i < 1000; ++i) {
                    data += "data ";
                }
                return data;
            }());
            continue;
        }
        expect_refused_before_writing(zip, target, c.message);
    }
}

}  // namespace
}  // namespace twk::test
