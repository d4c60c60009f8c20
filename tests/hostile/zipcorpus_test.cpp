// Archives from other tools' test suites, as they are and wrapped into a
// plug-in: inspection and install never crash or hang, either install the
// bytes Python's zipfile reads or fail with a clear error, and write nothing
// outside the target and the temporary folder.
#include "backup_check.h"
#include "core/archive/inspection.h"
#include "core/archive/zip_reader.h"
#include "core/files/tree_copy.h"
#include "core/initpy/init_file.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "corpus_wrap.h"
#include "engine_fixture.h"
#include "hostile_support.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const fs::path CORPUS = fs::path(TWK_SHARED_DIR) / "zipcorpus";

#if defined(_WIN32)
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// An entry whose compression method the reader here cannot unpack, named
// with its method. Debian's libzip 1.7.3 reads bzip2 (12) but neither LZMA
// (14), Zstandard (93), xz (95) nor PPMd (98), so four corpus archives are
// refused everywhere; the Windows build's libzip has no bzip2 either, so
// there the bzip2 archive, which Linux installs, is refused too.
const std::regex METHOD_REFUSAL(
    "压缩包条目“Tarnwick/.+”使用的压缩方式 \\S+（编号 ([0-9]+)）在这里无法解压。\n"
    "只能解压不压缩（stored）或 deflate 压缩的条目，请用 deflate 重新打包。");
const std::string WINDOWS_NAME_REFUSAL = "压缩包中的条目名在 Windows 上不能用作文件名：“Tarnwick/";

// Archives whose end record names a directory that its records do not fill
// (Go's baddirsz.zip declares 16 bytes less): libzip reads them by the count,
// Python's zipfile by the size, shifted; refused before either reading.
const std::set<std::string> INCONSISTENT_DIRECTORY = {"go_test-baddirsz.zip"};

// Archives whose names, not marked UTF-8, are read otherwise than as the
// format's code page 437, and in which encoding: their names show it. Go's
// utf8-osx.zip comes from macOS's Archive Utility, which writes UTF-8 without
// the flag ("世界", once "Σ╕ûτòî"); libzip's test-utf8-unmarked.zip holds
// "ÄÖÜäöüßćçĉéèêëē" as unmarked UTF-8 (once "├ä├û├£…").
const std::set<std::string> NAMES_READ_OTHERWISE = {"go_utf8-osx.zip utf-8",
                                                    "libzip_test-utf8-unmarked.zip utf-8"};

const std::string NO_PLUGIN_TEXT =
    "压缩包中没有找到有效插件目录。\n"
    "要求 zip 内至少存在一个目录同时包含 __init__.py、init.py、menu.py。";

// Archives that unpack to more than this are only unpacked onto a small disk.
constexpr std::uint64_t LARGE_ARCHIVE = std::uint64_t{256} << 20;

struct Outcome {
    std::string kind;  // "ok" or the type of the failure
    std::string text;
};

template <class Action>
Outcome outcome_of(Action&& action) {
    try {
        action();
        return {"ok", ""};
    } catch (const InstallerError& error) {
        return {"InstallerError", error.what()};
    } catch (const ZipError& error) {
        return {"ZipError", error.what()};
    } catch (const TreeCopyError& error) {
        return {"TreeCopyError", error.what()};
    } catch (const fs::filesystem_error& error) {
        return {"filesystem_error", error.what()};
    } catch (const std::exception& error) {
        return {"unexpected exception", error.what()};
    }
}

// The corpus's archives: every file in its sub-folders (the top holds notes).
std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CORPUS)) {
        if (entry.is_regular_file() && entry.path().parent_path() != CORPUS) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string flat_name(const fs::path& file) {
    std::string name = fs::relative(file, CORPUS).generic_string();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// What the entries can really unpack to: the declared sizes, but no more than
// the method can produce from the stored bytes (deflate: about 1032:1).
// 0 when libzip cannot open the archive.
std::uint64_t possible_size(const fs::path& file) {
    int code = 0;
    zip_t* archive = zip_open(file.string().c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        return 0;
    }
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0) {
            const std::uint64_t limit =
                stat.comp_method == ZIP_CM_STORE ? stat.comp_size : stat.comp_size * 1032;
            total += std::min<std::uint64_t>(stat.size, limit);
        }
    }
    zip_discard(archive);
    return total;
}

std::vector<std::string> entry_names(const fs::path& file) {
    std::vector<std::string> names;
    int code = 0;
    zip_t* archive = zip_open(file.string().c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) {
            names.emplace_back(name);
        }
    }
    zip_discard(archive);
    return names;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool inside(const fs::path& path, const fs::path& folder) {
    return !starts_with(path.lexically_relative(folder).string(), "..");
}

class ZipCorpus : public EngineTest {
  protected:
    void SetUp() override {
        if (!fs::is_directory(CORPUS)) {
            GTEST_SKIP() << "no zip corpus at " << CORPUS;
        }
        EngineTest::SetUp();
        fs::create_directories(scratch / "targets");
        before_ = outside();
    }

    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(outside(), before_) << "something was written outside targets and tmp";
        }
        EngineTest::TearDown();
    }

    // Where a careless unpacker would put each entry, when that is outside
    // the target and the temporary folder; none of these may appear.
    std::map<fs::path, bool> escape_paths(const std::vector<std::string>& names,
                                          const fs::path& target) const {
        std::map<fs::path, bool> out;
        for (std::string name : names) {
            std::replace(name.begin(), name.end(), '\\', '/');
            for (const fs::path& base : {tmp / "twk_installer_x", target / "Tarnwick"}) {
                const fs::path naive = (base / name).lexically_normal();
                if (!inside(naive, target) && !inside(naive, tmp)) {
                    out[naive] = fs::exists(fs::symlink_status(naive));
                }
            }
        }
        return out;
    }

    static void expect_no_escape(const std::map<fs::path, bool>& escapes) {
        for (const auto& [path, existed] : escapes) {
            EXPECT_TRUE(existed || !fs::exists(fs::symlink_status(path))) << path;
        }
    }

  private:
    // The scratch folder's paths and sizes but for the targets, the temporary
    // folder and what the test writes itself.
    std::map<std::string, std::uintmax_t> outside() const {
        std::map<std::string, std::uintmax_t> all;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
            const std::string relative = fs::relative(entry.path(), scratch.path()).string();
            if (!starts_with(relative, "targets") && !starts_with(relative, "tmp") &&
                !starts_with(relative, "archives") && !starts_with(relative, "small")) {
                all[relative] = entry.is_directory() ? 0 : entry.file_size();
            }
        }
        return all;
    }

    std::map<std::string, std::uintmax_t> before_;
};

TEST_F(ZipCorpus, EachArchiveAsItIsIsRefusedAlikeByInspectionAndInstall) {
    for (const fs::path& file : corpus_files()) {
        SCOPED_TRACE(file);
        const fs::path copy = scratch / "archives" / (flat_name(file) + ".zip");
        fs::copy_file(file, copy);
        const fs::path target = scratch / "targets" / flat_name(file);
        const auto escapes = escape_paths(entry_names(copy), target);

        const Outcome inspected = outcome_of([&] { inspect_plugin_zip(copy); });
        const Outcome installed = outcome_of([&] { install_from_zip(copy, target); });

        expect_no_escape(escapes);
        EXPECT_TRUE(leftovers().empty());
        if (inspected.kind == "ok") {
            EXPECT_EQ(installed.kind, "ok") << installed.text;
            continue;
        }
        // A refused archive leaves the target alone: it is not even created.
        EXPECT_EQ(installed.kind, inspected.kind);
        EXPECT_EQ(installed.text, inspected.text);
        EXPECT_FALSE(fs::exists(target));
        if (inspected.kind == "InstallerError" && INCONSISTENT_DIRECTORY.count(flat_name(file))) {
            EXPECT_EQ(inspected.text,
                      "无法核对压缩包的中央目录：" + copy.string() + "\n压缩包已损坏或被篡改。");
        } else if (inspected.kind == "InstallerError") {
            EXPECT_EQ(inspected.text, NO_PLUGIN_TEXT);
        } else {
            EXPECT_EQ(inspected.kind, "ZipError") << inspected.text;
            EXPECT_TRUE(
                starts_with(inspected.text, "cannot open zip archive " + copy.string() + ": "))
                << inspected.text;
        }

        // Names that do not end in .zip are refused by name before anything is read.
        if (file.extension() != ".zip") {
            EXPECT_EQ(outcome_of([&] { inspect_plugin_zip(file); }).text,
                      "不是 zip 文件：" + fs::path(file).make_preferred().string());
        }
    }
}

TEST_F(ZipCorpus, EachArchiveWrappedAsAPlugInInstallsWhatPythonReadsOrFailsCleanly) {
    struct Case {
        fs::path file;
        fs::path wrapped;
        fs::path target;
        Outcome installed;
        bool refused_at_inspection = false;
    };
    std::vector<Case> cases;
    std::map<std::string, int> tally;
    std::set<std::string> renamed;  // archive and encoding, where names read otherwise
    for (const fs::path& file : corpus_files()) {
        if (possible_size(file) > LARGE_ARCHIVE) {
            continue;  // unpacked onto a small disk below
        }
        const fs::path wrapped = scratch / "archives" / (flat_name(file) + ".plugin.zip");
        if (!wrap_into_plugin(file, wrapped).written) {
            ++tally["not wrapped: libzip cannot open it"];
            continue;  // the test above covers what the installer makes of it
        }
        cases.push_back({file, wrapped, scratch / "targets" / flat_name(file), {}, false});
    }
    std::vector<fs::path> wrapped_archives;
    for (const Case& c : cases) {
        wrapped_archives.push_back(c.wrapped);
    }
    const OracleListings expected_listings = oracle_archive_listings(wrapped_archives, "Tarnwick");

    std::vector<fs::path> installed_folders;
    for (Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string name;
        const Outcome inspected =
            outcome_of([&] { name = inspect_plugin_zip(c.wrapped).package_dir_name; });
        EXPECT_EQ(name, inspected.kind == "ok" ? "Tarnwick" : "");
        const auto escapes = escape_paths(entry_names(c.wrapped), c.target);
        c.installed = outcome_of([&] { install_from_zip(c.wrapped, c.target); });
        if (inspected.kind != "ok") {
            c.refused_at_inspection = true;
            // Refused at inspection: alike by the install, and the target is not created.
            EXPECT_EQ(c.installed.text, inspected.text);
            EXPECT_FALSE(fs::exists(c.target));
        }
        expect_no_escape(escapes);
        EXPECT_TRUE(leftovers().empty());
        installed_folders.push_back(c.target / "Tarnwick");
    }
    const OracleListings installed_listings = oracle_folder_listings(installed_folders);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto found = expected_listings.find(c.wrapped);
        ASSERT_NE(found, expected_listings.end()) << "zip_oracle.py gave nothing";
        const std::vector<std::string>& listing = found->second;
        const auto noted = [&](std::string_view note) {
            return std::any_of(listing.begin(), listing.end(),
                               [&](const std::string& line) { return starts_with(line, note); });
        };
        for (const std::string& line : listing) {
            if (starts_with(line, "!renamed ")) {
                renamed.insert(flat_name(c.file) + " " + line.substr(9));
            }
        }
        if (noted("!mixed")) {
            // Names that no one encoding reads are refused, naming an entry.
            ++tally["refused: names of mixed encodings"];
            EXPECT_TRUE(c.refused_at_inspection);
            EXPECT_TRUE(starts_with(c.installed.text, "压缩包中的条目名编码混杂：条目“Tarnwick/"))
                << c.installed.text;
            continue;
        }
        if (noted("!control")) {
            // Names with control characters are refused, naming the entry.
            ++tally["refused: a name with a control character"];
            EXPECT_EQ(c.installed.kind, "InstallerError");
            EXPECT_TRUE(starts_with(c.installed.text, "压缩包中的条目名含有控制字符：“Tarnwick/"))
                << c.installed.text;
            continue;
        }
        if (WINDOWS && noted("!windows")) {
            // Names Windows cannot hold (a:b, aux.py, a dot at the end) are
            // refused there, naming the entry; on Linux they install.
            ++tally["refused on Windows: a name Windows cannot hold"];
            EXPECT_TRUE(c.refused_at_inspection);
            EXPECT_TRUE(starts_with(c.installed.text, WINDOWS_NAME_REFUSAL)) << c.installed.text;
            continue;
        }
        const bool conflict = noted("!conflict");
        const bool unreadable = noted("!unreadable");
        const bool other_method = noted("!method");
        if (conflict && c.refused_at_inspection) {
            // A file and a folder at one path are refused before anything is
            // written, naming the entry.
            ++tally["refused: a file and a folder at one path"];
            EXPECT_TRUE(starts_with(c.installed.text, "压缩包条目“Tarnwick/")) << c.installed.text;
            EXPECT_NE(c.installed.text.find("与前面的条目落在同一路径上"), std::string::npos)
                << c.installed.text;
            continue;
        }
        std::smatch method;
        if (std::regex_match(c.installed.text, method, METHOD_REFUSAL)) {
            // Refused before anything is written (the target is not even
            // created), naming the entry and its method. On Windows this
            // includes the bzip2, LZMA, xz and zstd entries Linux installs.
            ++tally["refused: compression method " + method[1].str() + " not supported here"];
            EXPECT_TRUE(c.refused_at_inspection);
            EXPECT_TRUE(noted("!method " + method[1].str() + " ")) << c.installed.text;
            continue;
        }
        const bool lacking_on_windows = WINDOWS && (noted("!method 12 ") || noted("!method 14 ") ||
                                                    noted("!method 93 ") || noted("!method 95 "));
        EXPECT_FALSE(lacking_on_windows && c.installed.kind == "ok")
            << "a bzip2, LZMA, Zstandard or xz entry installed on Windows";

        if (c.installed.kind == "ok") {
            ++tally[unreadable ? "installed (Python cannot read every entry)" : "installed"];
            EXPECT_FALSE(conflict) << "a file and a folder at one path, yet installed";
            // Byte for byte what Python reads, entries it cannot read aside.
            std::set<std::string> unknown;
            std::vector<std::string> expected;
            for (const std::string& line : listing) {
                if (line.size() > 2 && line.substr(line.size() - 2) == "\t?") {
                    unknown.insert(line.substr(0, line.size() - 1));
                } else if (!starts_with(line, "!")) {
                    expected.push_back(line);
                }
            }
            std::vector<std::string> actual = installed_listings.at(c.target / "Tarnwick");
            std::erase_if(actual, [&](const std::string& line) {
                return unknown.count(line.substr(0, line.find('\t') + 1)) > 0;
            });
            EXPECT_EQ(actual, expected);
            EXPECT_EQ(infer_installed_plugin_name(c.target, "none"), "Tarnwick");
            continue;
        }
        ++tally["failed: " + c.installed.kind];
        const std::string& text = c.installed.text;
        EXPECT_TRUE(conflict || unreadable || other_method)
            << "Python reads every entry, yet the install failed: " << text;
        // An entry of a method that cannot be unpacked was refused above.
        EXPECT_TRUE(conflict || unreadable) << text;
        EXPECT_TRUE(c.installed.kind == "ZipError" || c.installed.kind == "filesystem_error")
            << c.installed.kind << ": " << text;
        EXPECT_NE(text.find(fs::path("Tarnwick/").make_preferred().string()), std::string::npos)
            << "the failure should name the entry: " << text;
        // Unpacking failed: the backup was made (nothing but its manifest
        // here), nothing else changed.
        const auto left = snapshot(c.target);
        ASSERT_EQ(left.size(), 3u) << text;
        EXPECT_EQ(left.begin()->first, ".twk_installer_backups");
        EXPECT_EQ(left.begin()->second, "<folder>");
        const std::string manifest = std::prev(left.end())->first;
        EXPECT_EQ(fs::path(manifest).filename(), "manifest.json");
        EXPECT_EQ(manifest_summary(c.target / manifest),
                  "install Tarnwick; init.py: none; plug-in folder: none");
    }
    EXPECT_EQ(renamed, NAMES_READ_OTHERWISE);
    for (const auto& [what, count] : tally) {
        std::cout << "[ corpus   ] " << count << " " << what << "\n";
    }
}

TEST_F(ZipCorpus, ArchivesThatUnpackBeyondASmallDiskFailCleanlyWhenItIsFull) {
    std::vector<fs::path> large;
    for (const fs::path& file : corpus_files()) {
        if (possible_size(file) > LARGE_ARCHIVE) {
            large.push_back(file);
        }
    }
    if (large.empty()) {
        GTEST_SKIP() << "the corpus holds no archive larger than " << LARGE_ARCHIVE << " bytes";
    }
    // Unpacking 4 GiB of zeros must not fill the machine's disk: the
    // temporary folder goes on a 16 MiB volume, which the install fills.
    std::string why_not;
    const auto volume = SmallVolume::mount(scratch / "small", 16u << 20, why_not);
    if (!volume) {
        GTEST_SKIP() << why_not;
    }
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        set_variable(name, volume->path().string());
    }
    for (const fs::path& file : large) {
        SCOPED_TRACE(file);
        const fs::path wrapped = scratch / "archives" / (flat_name(file) + ".plugin.zip");
        ASSERT_TRUE(wrap_into_plugin(file, wrapped).written);
        const fs::path target = scratch / "targets" / flat_name(file);
        write_text(target / "init.py", "user\n");

        const Outcome installed = outcome_of([&] { install_from_zip(wrapped, target); });

        EXPECT_EQ(installed.kind, "filesystem_error");
        EXPECT_TRUE(std::regex_match(
            installed.text,
            std::regex("filesystem error: cannot write file: No space left on device \\[" +
                       volume->path().string() + "/twk_installer_[0-9a-z]{12}/Tarnwick/.+\\]")))
            << installed.text;
        EXPECT_TRUE(fs::is_empty(volume->path()));
        EXPECT_EQ(read_bytes(target / "init.py"), "user\n");
        EXPECT_FALSE(fs::exists(target / "Tarnwick"));
        const fs::path backup = fs::directory_iterator(target / ".twk_installer_backups")->path();
        EXPECT_EQ(read_bytes(backup / "init.py.bak"), "user\n");
    }
}

}  // namespace
}  // namespace twk::test
