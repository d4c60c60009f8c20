// Archives built byte by byte against the central-directory reader: end
// records hidden in the comment, two readable directories, counts stored
// modulo 65,536, names thousands of levels deep, encrypted entries, empty
// folder names, entries beside the plug-in folder that cannot be unpacked.
// Each is refused at inspection, before anything is written, or installed.
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/plans.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <system_error>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const std::string TAMPERED = "\n压缩包已损坏或被篡改。";

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint64_t get(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

struct EndFields {
    std::uint64_t entries;
    std::uint64_t size;
    std::uint64_t offset;
    std::uint64_t comment_length = 0;
    std::uint16_t disk = 0;
};

std::string end_record(const EndFields& f) {
    std::string out("PK\x05\x06", 4);
    put(out, f.disk, 2);
    put(out, f.disk, 2);
    put(out, f.entries, 2);
    put(out, f.entries, 2);
    put(out, f.size, 4);
    put(out, f.offset, 4);
    put(out, f.comment_length, 2);
    return out;
}

// An archive from raw_zip_bytes taken apart: the local headers with their
// data, and each central record (offsets as they stand).
struct Pieces {
    std::string locals;
    std::vector<std::string> records;

    std::string records_of(std::size_t from, std::size_t to) const {
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            out += records[i];
        }
        return out;
    }
};

Pieces pieces_of(const std::vector<RawEntry>& entries) {
    const std::string bytes = raw_zip_bytes(entries);
    const std::size_t end = bytes.size() - 22;
    const std::size_t directory = get(bytes, end + 16, 4);
    Pieces pieces{bytes.substr(0, directory), {}};
    for (std::size_t at = directory; at < end;) {
        const std::size_t length =
            46 + get(bytes, at + 28, 2) + get(bytes, at + 30, 2) + get(bytes, at + 32, 2);
        pieces.records.push_back(bytes.substr(at, length));
        at += length;
    }
    return pieces;
}

// The archive with `comment` after its end record.
std::string with_comment(const std::vector<RawEntry>& entries, const std::string& comment) {
    std::string bytes = raw_zip_bytes(entries);
    const std::size_t end = bytes.size() - 22;
    bytes.replace(end + 20, 2,
                  std::string{static_cast<char>(comment.size() & 0xFF),
                              static_cast<char>(comment.size() >> 8)});
    return bytes + comment;
}

std::vector<RawEntry> plugin_with(std::vector<RawEntry> more) {
    std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// `copies` copies of the archive's own end record in its comment; each copy
// says its comment runs to the end of the file when `to_the_end`.
std::string end_record_copies(std::size_t entries, int copies, std::uint16_t disk,
                              bool to_the_end) {
    std::vector<RawEntry> files = raw_plugin_files("Tarnwick");
    for (std::size_t i = 3; i < entries; ++i) {
        files.push_back(raw_entry("e/" + std::to_string(i), ""));
    }
    const Pieces pieces = pieces_of(files);
    const std::string directory = pieces.records_of(0, pieces.records.size());
    const std::size_t comment = 22 * static_cast<std::size_t>(copies);
    std::string bytes = pieces.locals + directory +
                        end_record({files.size(), directory.size(), pieces.locals.size(), comment});
    for (int i = 0; i < copies; ++i) {
        const std::size_t left = 22 * static_cast<std::size_t>(copies - i - 1);
        bytes += end_record({files.size(), directory.size(), pieces.locals.size(),
                             to_the_end ? left : comment, disk});
    }
    return bytes;
}

// Tarnwick's files and Other's, two directories: the outer end record lists
// Tarnwick; its comment holds Other's directory and an end record of its own.
std::string two_readable_directories() {
    std::vector<RawEntry> files = raw_plugin_files("Tarnwick");
    for (RawEntry& entry : raw_plugin_files("Other")) {
        files.push_back(entry);
    }
    const Pieces pieces = pieces_of(files);
    const std::string tarnwick = pieces.records_of(0, 3);
    const std::string other = pieces.records_of(3, 6);
    const std::size_t other_offset = pieces.locals.size() + tarnwick.size() + 22;
    return pieces.locals + tarnwick +
           end_record({3, tarnwick.size(), pieces.locals.size(), other.size() + 22}) + other +
           end_record({3, other.size(), other_offset});
}

// The directory, then `gap` bytes, then the end record (which names the
// directory where it is).
std::string gap_before_end_record(std::size_t gap) {
    const std::vector<RawEntry> files = raw_plugin_files("Tarnwick");
    const Pieces pieces = pieces_of(files);
    const std::string directory = pieces.records_of(0, 3);
    return pieces.locals + directory + std::string(gap, '\0') +
           end_record({3, directory.size(), pieces.locals.size()});
}

// The end record counts `counted` entries of the directory's three.
std::string miscounted(std::uint64_t counted) {
    const Pieces pieces = pieces_of(raw_plugin_files("Tarnwick"));
    const std::string directory = pieces.records_of(0, 3);
    return pieces.locals + directory +
           end_record({counted, directory.size(), pieces.locals.size()});
}

// 65,536 entries beside the plug-in: the end record's 16 bits hold 3.
std::vector<RawEntry> beyond_16_bits() {
    std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
    for (int i = 0; i < 65536; ++i) {
        entries.push_back(raw_entry("many/" + std::to_string(i), ""));
    }
    return entries;
}

// One entry `Tarnwick/a/a/…/x` whose name is `length` bytes.
RawEntry deep_entry(std::size_t length) {
    std::string name = "Tarnwick";
    while (name.size() + 4 < length) {
        name += "/a";
    }
    return raw_entry(name + "/x", "deep");
}

RawEntry encrypted(std::string name) {
    RawEntry entry = raw_entry(std::move(name), "secret");
    entry.flags = 0x0001;
    return entry;
}

// A stored entry whose data does not match its CRC-32.
std::string damaged_beside_plugin() {
    std::string bytes = raw_zip_bytes(plugin_with({raw_entry("junk/damaged.bin", "ABCDEFGH")}));
    bytes.replace(bytes.find("ABCDEFGH"), 8, "ABCDEFGX");
    return bytes;
}

std::string ambiguous(const fs::path& zip) {
    return "压缩包中有不止一个中央目录结束记录指向中央目录，不同的解压工具会读出不同的内容：" +
           zip.string() + TAMPERED;
}

std::string unverifiable(const fs::path& zip) {
    return "无法核对压缩包的中央目录：" + zip.string() + TAMPERED;
}

class ArchiveShapes : public EngineTest {
  protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = scratch / "archives" / (name + ".zip");
        write_bytes(path, bytes);
        return path;
    }
};

TEST_F(ArchiveShapes, RefusedAtInspectionOrInstalled) {
    const struct {
        const char* title;
        std::function<std::string()> bytes;
        // The refusal, given the archive's path; none when it installs.
        std::function<std::string(const fs::path&)> refusal;
    } cases[] = {
        {"a comment without end records", [] { return with_comment(plugin_with({}), "note"); },
         nullptr},
        {"2,900 copies of the end record in the comment, on disk 1",
         [] { return end_record_copies(400, 2900, 1, true); }, nullptr},
        {"2,900 copies of the end record in the comment, each comment past the file's end",
         [] { return end_record_copies(400, 2900, 0, false); }, nullptr},
        {"2,900 copies of the end record in the comment, each a reading of its own",
         [] { return end_record_copies(400, 2900, 0, true); }, ambiguous},
        {"a second readable directory hidden in the comment", two_readable_directories, ambiguous},
        {"bytes between the directory and the end record", [] { return gap_before_end_record(8); },
         unverifiable},
        {"an end record counting one entry more", [] { return miscounted(4); }, unverifiable},
        {"an end record counting one entry less", [] { return miscounted(2); }, unverifiable},
        {"65,539 entries counted modulo 65,536", [] { return raw_zip_bytes(beyond_16_bits()); },
         nullptr},
        {"an encrypted entry in the plug-in folder",
         [] { return raw_zip_bytes(plugin_with({encrypted("Tarnwick/secret.py")})); },
         [](const fs::path&) {
             return std::string(
                 "压缩包条目“Tarnwick/secret.py”已加密，这里无法解压加密的条目。\n"
                 "请不加密重新打包。");
         }},
        {"an encrypted entry beside the plug-in folder",
         [] { return raw_zip_bytes(plugin_with({encrypted("docs/secret.txt")})); }, nullptr},
        {"a damaged entry beside the plug-in folder", damaged_beside_plugin, nullptr},
        {"a file and a folder on one path in the plug-in folder",
         [] {
             return raw_zip_bytes(
                 plugin_with({raw_entry("Tarnwick/a", "file"), raw_entry("Tarnwick/a/b.py")}));
         },
         [](const fs::path&) {
             return "压缩包条目“Tarnwick/a/"
                    "b.py”与前面的条目落在同一路径上，一个是文件，一个是文件夹（" +
                    std::make_error_code(std::errc::file_exists).message() + "）。\n请重新打包。";
         }},
        {"a file and a folder on one path beside the plug-in folder",
         [] {
             return raw_zip_bytes(
                 plugin_with({raw_entry("junk/a", "file"), raw_entry("junk/a/b.py")}));
         },
         nullptr},
        {"an empty plug-in folder name (Tarnwick//init.py)",
         [] { return raw_zip_bytes(raw_plugin_files("Tarnwick/")); },
         [](const fs::path&) { return std::string("插件目录名无效：“”。\n目录名不能为空。"); }},
        {"a name 64 KB deep", [] { return raw_zip_bytes(plugin_with({deep_entry(65000)})); },
         [](const fs::path&) {
    // The first folder on the way that is longer than a whole path:
    // Linux counts 4,095 bytes, Windows 247 characters below the
    // target (MAX_PATH less the shortest target and backup folder).
#if defined(_WIN32)
             const std::size_t limit = 247;
             const std::string step = "\\a";
             const std::string unit = " 个字符";
#else
             const std::size_t limit = 4095;
             const std::string step = "/a";
             const std::string unit = " 字节";
#endif
             std::string shown = "Tarnwick";
             while (shown.size() <= limit) {
                 shown += step;
             }
             return "插件中的路径过长：" + shown + "\n它有 " + std::to_string(shown.size()) + unit +
                    "，超过系统允许的 " + std::to_string(limit) + unit +
                    "，装到哪个目标文件夹都放不下。";
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string id = "shape" + std::to_string(n++);
        const fs::path zip = write(id, c.bytes());
        const fs::path target = scratch / "targets" / id;
        write_old_install(target);
        if (c.refusal) {
            expect_refused_before_writing(zip, target, c.refusal(fs::canonical(zip)));
            EXPECT_FALSE(fs::exists(target / ".twk_installer_backups"));
            continue;
        }
        EXPECT_EQ(inspect_plugin_zip(zip).package_dir_name, "Tarnwick");
        EXPECT_EQ(install_from_zip(zip, target).package_dir_name, "Tarnwick");
        EXPECT_EQ(read_bytes(target / "Tarnwick/init.py"), "print('init')\n");
        EXPECT_FALSE(fs::exists(target / "Tarnwick/old.txt"));
        EXPECT_TRUE(leftovers().empty());
    }
}

// Python's zipfile reads the 65,539 entries too, and takes the hidden
// directory of the two: the readings the refusal above keeps apart.
TEST_F(ArchiveShapes, PythonReadsTheseArchivesAsSaid) {
    const fs::path many = write("many", raw_zip_bytes(beyond_16_bits()));
    const fs::path two = write("two", two_readable_directories());
    ProcessRequest python;
    python.arguments = {TWK_PYTHON_EXECUTABLE, "-c",
                        "import sys, zipfile\n"
                        "print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\n"
                        "print(zipfile.ZipFile(sys.argv[2]).namelist()[0])\n",
                        tool_path(many), tool_path(two)};
    EXPECT_EQ(run_process(python).output, "65539\nOther/__init__.py\n");
    EXPECT_EQ(ZipArchive(many).entry_count(), 65539u);
}

// Only the plug-in folder is unpacked: 200 MB of zeros beside it take no room
// in the temporary folder, in the dry run's reckoning and in the install.
TEST_F(ArchiveShapes, OnlyThePluginFolderIsUnpacked) {
    const fs::path zip =
        archive("junk.zip", {zip_file("Tarnwick/__init__.py", "# package\n"),
                             zip_file("Tarnwick/init.py", "print('init')\n"),
                             zip_file("Tarnwick/menu.py", "print('menu')\n"),
                             zip_file("junk/zeros.bin", std::string(200u << 20, '\0'))});
    const fs::path target = scratch / "target";
    const InstallPlan plan = plan_install(zip, target);
    ASSERT_EQ(plan.space.size(), 2u);
    EXPECT_LT(plan.space[1].required, 1u << 20);
    install_from_zip(zip, target);
    EXPECT_FALSE(fs::exists(target / "junk"));
    EXPECT_TRUE(leftovers().empty());
}

#if !defined(_WIN32)
// What `action` ends with in a child whose address space is what it maps now
// and `room` more.
std::string in_small_address_space(std::size_t room, const std::function<std::string()>& action) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "cannot make a pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + room;
        const rlimit cap{limit, limit};
        std::string text = "cannot limit memory";
        if (::setrlimit(RLIMIT_AS, &cap) == 0) {
            try {
                text = action();
            } catch (const std::exception& error) {
                text = error.what();
            }
        }
        [[maybe_unused]] const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}
#endif

// Memory grows with the archive, not with the square of its end records or of
// a name's depth: each shape is inspected in 48 MiB of address space, where
// the reader that parsed every end record's directory, or listed every
// folder on a deep name's way, ran out.
TEST_F(ArchiveShapes, InspectionFitsInLittleMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no limit of a process's address space (setrlimit)";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
#endif
#if !defined(_WIN32)
    const fs::path copies = write("copies", end_record_copies(4000, 2900, 1, true));
    const fs::path deep = write("deep", raw_zip_bytes(plugin_with({deep_entry(65000)})));
    const auto name_or_failure = [](const fs::path& zip) {
        return [zip] { return inspect_plugin_zip(zip).package_dir_name; };
    };
    EXPECT_EQ(in_small_address_space(48u << 20, name_or_failure(copies)), "Tarnwick");
    EXPECT_EQ(in_small_address_space(48u << 20, name_or_failure(deep)).rfind("插件中的路径过长", 0),
              0u);
#endif
}

}  // namespace
}  // namespace twk::test
