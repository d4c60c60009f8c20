// Archives whose central directory does not describe bytes of each entry's
// own: local headers that name another file, hundreds of entries pointing at
// one compressed stream (an "overlap" zip bomb), data running into the next
// entry or the directory, and entries that inflate past the size they
// declare. Python's zipfile is the second opinion.
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <cstdio>
#include <iostream>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const std::string TAMPERED = "\n压缩包已损坏或被篡改。";

std::string header_differs(const std::string& entry) {
    return "压缩包条目“" + entry + "”的本地文件头与中央目录不符（缺失或文件名不同）。" + TAMPERED;
}

std::string overlapping(const std::string& entry) {
    return "压缩包条目“" + entry + "”的数据与其他条目重叠（可能是 zip 炸弹）。" + TAMPERED;
}

// Python's zipfile refuses overlapping entries since 3.11.8 and 3.12.1 (and
// where a distribution back-ported the fix, such as Debian's 3.11.2); the
// first interpreter here whose zipfile does is the second opinion. Empty
// when there is none.
const std::string& overlap_aware_python() {
    static const std::string chosen = [] {
        const std::string probe =
            "import sys, zipfile; sys.exit('_end_offset' not in zipfile.ZipInfo.__slots__)";
        // Under Wine the build machine's interpreters are reached on drive Z.
        const std::string root = running_under_wine() ? "Z:/usr/bin/" : "";
        for (const std::string& candidate :
             {std::string(TWK_PYTHON_EXECUTABLE), root + "python3.13", root + "python3.12",
              std::string(running_under_wine() ? "Z:" : "") + "/usr/bin/python3"}) {
            ProcessRequest python;
            python.arguments = {candidate, "-c", probe};
            python.close_errors = true;
            if (run_process(python).exit_code == 0) {
                return candidate;
            }
        }
        return std::string();
    }();
    return chosen;
}

// What Python's zipfile says when it reads every entry: "ok", or the error
// it stops with.
std::string python_reads(const fs::path& zip) {
    const std::string script =
        "import sys, zipfile\n"
        "try:\n"
        "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "        for info in z.infolist():\n"
        "            z.read(info)\n"
        "    print('ok', end='')\n"
        "except zipfile.BadZipFile as error:\n"
        "    print(error, end='')\n";
    ProcessRequest python;
    python.arguments = {overlap_aware_python(), "-c", script, tool_path(zip)};
    return run_process(python).output;
}

std::vector<RawEntry> plugin_with(std::vector<RawEntry> more) {
    std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// 400 directory entries and one local header: each entry "unpacks" the same
// stored bytes. Named apart, every entry but the first names another file
// than the header; named alike, the header's name matches and only the
// shared bytes give it away.
std::vector<RawEntry> overlap_bomb(bool same_names) {
    std::vector<RawEntry> entries =
        plugin_with({raw_entry("Tarnwick/big.bin", std::string(4096, 'z'))});
    const int shared = static_cast<int>(entries.size()) - 1;
    for (int i = 1; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Tarnwick/big%03d.bin", i);
        RawEntry entry = raw_entry(same_names ? "Tarnwick/big.bin" : name, "");
        entry.shares_local_of = shared;
        entries.push_back(entry);
    }
    return entries;
}

// The stored data of a.bin declared to run on over b.bin's header and data
// (a "quoted" overlap: one entry's bytes hold another whole entry).
std::vector<RawEntry> quoted_overlap() {
    RawEntry a = raw_entry("Tarnwick/a.bin", "aaaa");
    const RawEntry b = raw_entry("Tarnwick/b.bin", "bbbb");
    a.declared_extra = 30 + b.name.size() + b.data.size();
    return plugin_with({a, b});
}

std::vector<RawEntry> last_runs_into_directory() {
    RawEntry last = raw_entry("Tarnwick/last.bin", "data");
    last.declared_extra = 10;
    return plugin_with({last});
}

// a.bin, then big.bin just before the directory, with the data of one of
// them (`last`: big.bin) declared `extra` bytes longer than it is, or followed
// by `gap` bytes no entry declares: the edges of the room each entry has.
std::vector<RawEntry> at_the_edge(bool last, std::uint64_t extra, std::size_t gap) {
    std::vector<RawEntry> entries = {raw_entry("Tarnwick/a.bin", "aaaa"),
                                     raw_entry("Tarnwick/big.bin", "z")};
    entries[last ? 1 : 0].declared_extra = extra;
    entries[last ? 1 : 0].gap_after = gap;
    return plugin_with(entries);
}

std::vector<RawEntry> local_name(const char* central, const char* local) {
    RawEntry entry = raw_entry(central, "x");
    entry.local_name = local;
    entry.local_name_differs = true;
    return plugin_with({entry});
}

std::vector<RawEntry> damaged_local_header() {
    RawEntry entry = raw_entry("Tarnwick/damaged.txt", "x");
    entry.damaged_local_header = true;
    return plugin_with({entry});
}

class OverlappingEntries : public EngineTest {};

TEST_F(OverlappingEntries, AreRefusedBeforeAnythingIsWrittenAsPythonRefusesThem) {
    if (overlap_aware_python().empty()) {
        std::cout << "[ oracle   ] no Python here refuses overlapping entries; "
                     "the installer's answers are checked alone\n";
    }
    const struct {
        const char* title;
        std::vector<RawEntry> entries;
        std::string message;  // "": installs
        std::string python;   // the start of Python's error, or "ok"
    } cases[] = {
        // Each entry's data ends exactly at the next header, the last at the
        // directory.
        {"well-formed, by the same writer", plugin_with({raw_entry("Tarnwick/big.bin", "z")}), "",
         "ok"},
        {"data ending one byte before the next header", at_the_edge(false, 0, 1), "", "ok"},
        {"data running one byte into the next header", at_the_edge(false, 1, 0),
         overlapping("Tarnwick/a.bin"), "Overlapped entries: 'Tarnwick/a.bin'"},
        {"data ending one byte before the directory", at_the_edge(true, 0, 1), "", "ok"},
        {"data running one byte into the directory", at_the_edge(true, 1, 0),
         overlapping("Tarnwick/big.bin"), "Overlapped entries: 'Tarnwick/big.bin'"},
        {"400 entries, one local header, other names", overlap_bomb(false),
         header_differs("Tarnwick/big001.bin"),
         "File name in directory 'Tarnwick/big001.bin' and header b'Tarnwick/big.bin' differ."},
        {"400 entries, one local header, one name", overlap_bomb(true),
         overlapping("Tarnwick/big.bin"), "Overlapped entries: 'Tarnwick/big.bin'"},
        {"one entry's data holds the next entry", quoted_overlap(), overlapping("Tarnwick/a.bin"),
         "Overlapped entries: 'Tarnwick/a.bin'"},
        {"data running into the central directory", last_runs_into_directory(),
         overlapping("Tarnwick/last.bin"), "Overlapped entries: 'Tarnwick/last.bin'"},
        {"local header names another file", local_name("Tarnwick/real.txt", "Tarnwick/fake.txt"),
         header_differs("Tarnwick/real.txt"),
         "File name in directory 'Tarnwick/real.txt' and header b'Tarnwick/fake.txt' differ."},
        {"local header names another required file",
         local_name("Tarnwick/other.py", "Tarnwick/menu.py"), header_differs("Tarnwick/other.py"),
         "File name in directory 'Tarnwick/other.py' and header b'Tarnwick/menu.py' differ."},
        {"damaged local header", damaged_local_header(), header_differs("Tarnwick/damaged.txt"),
         "Bad magic number for file header"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path zip = scratch / "archives" / ("layout" + std::to_string(n) + ".zip");
        write_raw_zip(zip, c.entries);
        if (!overlap_aware_python().empty()) {
            const std::string python = python_reads(zip);
            EXPECT_EQ(python.substr(0, c.python.size()), c.python) << python;
        }

        const fs::path target = scratch / ("target" + std::to_string(n++));
        write_old_install(target);
        if (c.message.empty()) {
            install_from_zip(zip, target);
            EXPECT_EQ(read_bytes(target / "Tarnwick/big.bin"), "z");
            continue;
        }
        expect_refused_before_writing(zip, target, c.message);
    }
}

// A deflated entry whose directory declares 10 bytes but inflates to a
// megabyte: the unpacking stops at the 11th byte, after the backup.
TEST_F(OverlappingEntries, AnEntryStopsWhereItsDeclaredSizeEnds) {
    // 1,000,003 bytes: 43 42 0F 00 in the local header and the directory.
    const std::string declared("\x43\x42\x0F\x00", 4);
    const fs::path zip = archive("inflates.zip", [] {
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/big.txt", std::string(1'000'003, 'a')));
        return items;
    }());
    patch_bytes(zip, declared, std::string("\x0A\x00\x00\x00", 4));
    const std::string message =
        "压缩包条目“Tarnwick/big.txt”解压出的数据超过了中央目录登记的 10 字节，已停止解压。" +
        TAMPERED;

    // The reader hands out no byte past the declared size.
    {
        const ZipArchive reader(zip);
        ZipEntryReader entry = reader.open_entry(3);
        std::string got;
        std::string buffer(1 << 16, '\0');
        const std::string text = failure_text<InstallerError>([&] {
            while (const std::size_t n = entry.read(buffer.data(), buffer.size())) {
                got.append(buffer, 0, n);
            }
        });
        EXPECT_EQ(text, message);
        EXPECT_EQ(got, std::string(10, 'a'));
    }
    if (!overlap_aware_python().empty()) {
        EXPECT_NE(python_reads(zip).find("Bad CRC-32"), std::string::npos);
    }

    const fs::path target = scratch / "target";
    write_text(target / "init.py", "user init\n");
    write_text(target / "Tarnwick/old.txt", "the old plug-in\n");
    const Tree before = snapshot(target);
    EXPECT_EQ(inspect_plugin_zip(zip).package_dir_name, "Tarnwick");
    EXPECT_EQ(failure_text<InstallerError>([&] { install_from_zip(zip, target); }), message);

    // The backup was made; everything else is as it was, and the temporary
    // folder is gone.
    Tree after = snapshot(target);
    const fs::path backups = target / ".twk_installer_backups";
    ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    const fs::path backup = fs::directory_iterator(backups)->path();
    EXPECT_EQ(read_bytes(backup / "init.py.bak"), "user init\n");
    EXPECT_EQ(read_bytes(backup / "Tarnwick/old.txt"), "the old plug-in\n");
    std::erase_if(
        after, [](const auto& item) { return item.first.rfind(".twk_installer_backups", 0) == 0; });
    EXPECT_EQ(after, before);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace twk::test
