// Names that the archive does not mark as UTF-8, as the tools that Chinese
// users make plug-ins with write them: Chinese Windows in code page 936
// (GB18030 reads it), macOS's Archive Utility in UTF-8 without the flag, old
// DOS tools in code page 437. Each archive is written byte for byte, with the
// host its tool records; Python's zipfile, told the encoding
// and reading the Unicode path field as Info-ZIP's unzip does, is the oracle
// for each name.
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/status.h"
#include "core/text/utf8_path.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <algorithm>
#include <sstream>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// "version made by": the host in the upper byte, as the tools write it.
constexpr std::uint16_t DOS = 0x0014;   // Explorer's compressed folders, Bandizip
constexpr std::uint16_t NTFS = 0x0A3F;  // 7-Zip with NTFS times
constexpr std::uint16_t VFAT = 0x0E14;
constexpr std::uint16_t UNIX = 0x0315;  // macOS's Archive Utility, Info-ZIP on Linux

// Code page 936 bytes.
const std::string PLUGIN_936 = "\xd6\xd0\xce\xc4\xb2\xe5\xbc\xfe";  // 中文插件
const std::string README_936 = "\xcb\xb5\xc3\xf7.txt";              // 说明.txt
const std::string ICONS_936 = "\xcd\xbc\xb1\xea";                   // 图标
const std::string NODE_936 = "\xbd\xda\xb5\xe3.png";                // 节点.png
const std::string JI_936 = "\x87\x5c";  // 嘰: its second byte is the backslash
const std::string YI_936 = "\x83\x7c";  // 億: its second byte is '|'

std::vector<RawEntry> entries_of(const std::string& folder, const std::vector<std::string>& more,
                                 std::uint16_t made_by) {
    std::vector<RawEntry> entries = raw_plugin_files(folder);
    for (const std::string& name : more) {
        entries.push_back(raw_entry(folder + "/" + name, name));
    }
    for (RawEntry& entry : entries) {
        entry.made_by = made_by;
    }
    return entries;
}

std::vector<std::string> names_of(const std::string& folder, const std::vector<std::string>& more) {
    std::vector<std::string> names = {folder + "/__init__.py", folder + "/init.py",
                                      folder + "/menu.py"};
    for (const std::string& name : more) {
        names.push_back(folder + "/" + name);
    }
    return names;
}

// Each name as Python reads it, as text: unmarked names in `encoding`, or
// from a Unicode path field whose CRC-32 matches the name's bytes.
std::vector<std::string> python_names(const fs::path& zip, const std::string& encoding) {
    // Read as Latin-1, which keeps every byte, then decoded as the case says
    // unless a Unicode path field stands for the bytes.
    const std::string script =
        "import struct, sys, zipfile, zlib\n"
        "encoding = sys.argv[2]\n"
        "with zipfile.ZipFile(sys.argv[1], metadata_encoding='latin-1') as z:\n"
        "    for info in z.infolist():\n"
        "        if info.flag_bits & 0x800:\n"
        "            raw = info.orig_filename.encode('utf-8')\n"
        "            name = info.orig_filename\n"
        "        else:\n"
        "            raw = info.orig_filename.encode('latin-1')\n"
        "            name = None\n"
        "        extra = info.extra\n"
        "        while len(extra) >= 4:\n"
        "            kind, size = struct.unpack('<HH', extra[:4])\n"
        "            data, extra = extra[4:4 + size], extra[4 + size:]\n"
        "            if kind == 0x7075 and data[0] == 1 and \\\n"
        "                    struct.unpack('<I', data[1:5])[0] == zlib.crc32(raw):\n"
        "                name = data[5:].decode('utf-8')\n"
        "        if name is None:\n"
        "            name = raw.decode(encoding)\n"
        "        sys.stdout.buffer.write(name.encode('utf-8') + b'\\0')\n";
    ProcessRequest python;
    python.arguments = {TWK_PYTHON_EXECUTABLE, "-c", script, tool_path(zip), encoding};
    const CommandResult result = run_process(python);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> names;
    std::istringstream parts(result.output);
    for (std::string name; std::getline(parts, name, '\0');) {
        names.push_back(name);
    }
    return names;
}

struct NameCase {
    const char* title;
    std::vector<RawEntry> entries;
    // Python's codec for the unmarked names ("" where the archive is refused
    // before any reading is settled).
    std::string encoding;
    std::vector<std::string> names;  // each entry's name, as read
    std::string plugin;              // the folder installed; "" when refused
    std::string message;             // the refusal
};

std::vector<NameCase> name_cases() {
    std::vector<NameCase> cases;

    // Chinese Windows: 0x5C ends a folder's name as the second byte of 嘰
    // (code page 437 read "ê\" and split the folder there) and 0x7C stands in
    // 億 (code page 437 read "â|", which Windows refuses).
    const std::vector<std::string> windows_files = {README_936, ICONS_936 + "/" + NODE_936,
                                                    JI_936 + "/x.txt", YI_936 + ".txt"};
    const std::vector<std::string> windows_names =
        names_of("中文插件", {"说明.txt", "图标/节点.png", "嘰/x.txt", "億.txt"});
    for (const auto& [title, host] :
         {std::pair<const char*, std::uint16_t>{"code page 936, MS-DOS host", DOS},
          {"code page 936, NTFS host", NTFS},
          {"code page 936, VFAT host", VFAT}}) {
        cases.push_back({title, entries_of(PLUGIN_936, windows_files, host), "gb18030",
                         windows_names, "中文插件", ""});
    }

    // macOS: UTF-8 without the flag, from a Unix host.
    const std::vector<std::string> mac_more = {"说明.txt", "图标/节点.png"};
    cases.push_back({"UTF-8 without the flag (macOS)", entries_of("中文插件", mac_more, UNIX),
                     "utf-8", names_of("中文插件", mac_more), "中文插件", ""});

    // The same UTF-8 from a Windows host also decodes as GB18030 (as 涓枃鎻掍欢);
    // both readings choose the same folder, and UTF-8 is taken.
    cases.push_back({"UTF-8 without the flag that GB18030 reads too",
                     entries_of("中文插件", mac_more, DOS), "utf-8", names_of("中文插件", mac_more),
                     "中文插件", ""});

    // An old DOS tool's code page 437: 0x8E is Ä, 0x82 é; neither is valid
    // UTF-8 nor GB18030 ("\x8e." cannot start a GB18030 character).
    cases.push_back({"code page 437 from an old DOS tool",
                     entries_of("Tarnwick", {"\x8e.txt", "caf\x82.txt"}, DOS), "cp437",
                     names_of("Tarnwick", {"Ä.txt", "café.txt"}), "Tarnwick", ""});

    // Code page 936 written on a Unix host: no DOS or Windows host vouches
    // for it, so the letter of the format stands (code page 437).
    cases.push_back({"code page 936 from a Unix host stays code page 437",
                     entries_of("Tarnwick", {README_936}, UNIX), "cp437",
                     names_of("Tarnwick", {"╦╡├≈.txt"}), "Tarnwick", ""});

    // A code page 936 name that happens to be valid UTF-8 (确 is 0xC8 0xB7,
    // "ȷ" in UTF-8) beside one that is not: GB18030 reads both.
    cases.push_back({"code page 936 with a name that is valid UTF-8 by chance",
                     entries_of("Tarnwick", {"\xc8\xb7.txt", README_936}, DOS), "gb18030",
                     names_of("Tarnwick", {"确.txt", "说明.txt"}), "Tarnwick", ""});

    // A Unicode path field counts when its CRC-32 matches the name's bytes:
    // then its UTF-8 name stands, and its bytes (no GB18030) do not take part
    // in the choice. A field whose CRC-32 is that of other bytes is ignored:
    // the name is read from its bytes, in GB18030 like the others.
    {
        std::vector<RawEntry> entries = entries_of("Tarnwick", {README_936}, DOS);
        RawEntry good = raw_entry("Tarnwick/\xff\xfe.png", "icon");
        good.made_by = DOS;
        good.extra = unicode_path_field(good.name, "Tarnwick/图标.png");
        RawEntry stale = raw_entry("Tarnwick/" + NODE_936, "node");
        stale.made_by = DOS;
        stale.extra = unicode_path_field("Tarnwick/old.png", "Tarnwick/别的.png");
        entries.push_back(good);
        entries.push_back(stale);
        cases.push_back({"Unicode path fields, one whose CRC-32 disagrees", entries, "gb18030",
                         names_of("Tarnwick", {"说明.txt", "图标.png", "节点.png"}), "Tarnwick",
                         ""});
    }

    // Mixed: a name plainly UTF-8 (three-byte characters) beside code page
    // 936 bytes that are not UTF-8. GB18030 would read both, the UTF-8 one
    // as 璇存槑.txt: no one reading is right for both.
    {
        std::vector<RawEntry> entries = entries_of("Tarnwick", {"说明.txt", NODE_936}, DOS);
        cases.push_back({"UTF-8 and code page 936 mixed",
                         entries,
                         "",
                         {},
                         "",
                         "压缩包中的条目名编码混杂：条目“Tarnwick/说明.txt”的名字是 UTF-8，"
                         "条目“Tarnwick/节点.png”的名字却不是，"
                         "无法用同一种编码读出所有文件名。\n"
                         "请用同一个工具重新打包（最好以 UTF-8 保存文件名）。"});
    }

    // Read as UTF-8, 说\ is a folder holding the plug-in (the backslash a
    // separator); read as GB18030 the backslash is the second byte of a
    // character (0xB4 0x5C) and the files lie at the top, in no folder.
    {
        std::vector<RawEntry> entries;
        for (const char* file : {"__init__.py", "init.py", "menu.py"}) {
            entries.push_back(raw_entry(std::string("说\\") + file, file));
            entries.back().made_by = DOS;
        }
        cases.push_back({"UTF-8 and GB18030 choose different folders",
                         entries,
                         "",
                         {},
                         "",
                         "压缩包中的条目名既能按 UTF-8 读，也能按 GB18030（简体中文 Windows）读，"
                         "两种读法选出的插件目录不同，例如条目“说\\__init__.py”。\n"
                         "无法确定该安装哪个目录，请以 UTF-8 保存文件名重新打包。"});
    }
    return cases;
}

class NameEncodings : public EngineTest {
  protected:
    // One case, to its end: a case that throws fails alone, the others still run.
    void check(const NameCase& c, const std::string& id) {
        const fs::path zip = scratch / "archives" / ("names" + id + ".zip");
        write_raw_zip(zip, c.entries);
        const fs::path target = scratch / ("target" + id);
        write_old_install(target);
        if (c.plugin.empty()) {
            expect_refused_before_writing(zip, target, c.message);
            return;
        }

        const ZipArchive archive(zip);
        ASSERT_EQ(archive.entry_count(), c.names.size());
        EXPECT_EQ(python_names(zip, c.encoding), c.names);
        for (std::uint64_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(archive.entry_name(i), c.names[i]) << "entry " << i;
        }

        // Inspection and the dry run name the folder, and list its paths, as read.
        const ArchiveInspection inspection = inspect_archive(zip);
        EXPECT_EQ(inspection.result.package_dir_name, c.plugin);
        std::vector<std::string> planned;
        for (const text::RelativePath& path : inspection.plugin_paths) {
            planned.push_back(path.path);
        }

        const InstallResult result = install_from_zip(zip, target);
        EXPECT_EQ(result.package_dir_name, c.plugin);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const std::string& name = c.names[i];
            const std::string below = c.plugin + name.substr(name.find('/'));
            EXPECT_EQ(read_bytes(target / path_from_utf8(below)), c.entries[i].data) << below;
            EXPECT_NE(std::find(planned.begin(), planned.end(), below), planned.end()) << below;
        }
        if (c.plugin != "Tarnwick") {
            EXPECT_TRUE(fs::exists(target / "Tarnwick/old.txt"));
        }
        // The block registers the folder by its real name and reads back as it.
        const TargetStatus status = read_status(target);
        ASSERT_EQ(status.blocks.size(), 1u);
        EXPECT_EQ(status.blocks.front().package_dir_name, c.plugin);
        EXPECT_TRUE(status.blocks.front().plugin_dir_exists);
        EXPECT_TRUE(leftovers().empty());
    }
};

TEST_F(NameEncodings, OneEncodingPerArchiveAsItsToolWroteIt) {
    int n = 0;
    for (const NameCase& c : name_cases()) {
        SCOPED_TRACE(c.title);
        EXPECT_NO_THROW(check(c, std::to_string(n++)));
    }
}

// Messages show names as read: a code page 936 name Windows cannot hold is
// shown in Chinese, not as code page 437's box-drawing characters.
TEST_F(NameEncodings, MessagesShowTheNamesAsRead) {
    std::vector<RawEntry> entries = entries_of("Tarnwick", {README_936, "\xcd\xbc\x01.txt"}, DOS);
    const fs::path zip = scratch / "archives/control.zip";
    write_raw_zip(zip, entries);
    const fs::path target = scratch / "target";
    write_old_install(target);
    // 0xCD 0xBC is 图; 0x01 stays a control character.
    expect_refused_before_writing(zip, target,
                                  "压缩包中的条目名含有控制字符：“Tarnwick/图\\x01.txt”。\n"
                                  "条目名不能含有控制字符或换行，请重新打包。");
}

}  // namespace
}  // namespace twk::test
