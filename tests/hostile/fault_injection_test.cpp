// Faults on a real file system, for install and uninstall: permissions, things
// of the wrong kind in the way, a full disk, a temporary folder that is gone.
// Each case checks the exact failure text and what is left on disk.
#include "core/initpy/init_text.h"
#include "core/operations.h"
#include "core/restore.h"
#include "engine_fixture.h"
#include "hostile_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Being a constant, it can sit in ordinary ?: expressions inside the case tables, so both
// platforms' expected texts are compiled everywhere.
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// Turns a snapshot into one line of entries parted by spaces: a folder shows as its bare path, a
// file as path=content. A plug-in folder holding only __init__.py with "old" gives
// "__init__.py=old"; an empty folder gives an empty string.
std::string describe_tree(const fs::path& root) {
    std::string out;
    for (const auto& [path, content] : snapshot(root)) {
        out += (out.empty() ? "" : " ") + path;
        if (content != "<folder>") {
            // Twenty bytes is the limit for showing content. The cases keep the files they care
            // about shorter than that, while manifests and other long files collapse to "<large>",
            // so the expected texts need not know what is in them.
            out += "=" + (content.size() > 20 ? std::string("<large>") : content);
        }
    }
    return out;
}

// What the target holds, one line each: init.py, the plug-in directory, the
// backups (stamps hidden; a complete backup ends with its manifest); and
// whether the temporary folder is empty.
std::string describe(const fs::path& target, const fs::path& tmp) {
    const fs::path init = target / "init.py";
    std::string report = "init.py: ";
    // symlink_status does not follow links, so a dangling link is not reported as missing. A
    // target that is itself a file also ends here, since nothing can exist below it.
    if (!fs::exists(fs::symlink_status(init))) {
        report += "missing";
    } else if (fs::is_directory(init)) {
        report += "folder";
    } else {
        const std::string text = read_bytes(init);
        // The block is looked for before the length is tested, because a file with the block is
        // longer than 20 bytes and would otherwise show only its size. "user\n" is short and is
        // shown as it is; 204800 bytes of "#" become "204800 bytes".
        report += text.find(">>> Tarnwick plugin") != std::string::npos ? "with block"
                  : text.size() > 20 ? std::to_string(text.size()) + " bytes"
                                     : text;
    }
    const fs::path plugin = target / "Tarnwick";
    report += "\nplug-in: ";
    report += !fs::exists(fs::symlink_status(plugin)) ? "missing"
              : fs::is_directory(plugin)              ? describe_tree(plugin)
                                                      : "a file";
    report += "\nbackups:";
    const fs::path backups = target / ".twk_installer_backups";
    // Without a backup folder the line stays a bare "backups:". A stamp folder that exists but
    // holds nothing adds "[]", so a backup that was begun and dropped can be told from one never
    // begun.
    if (fs::is_directory(backups)) {
        // Oldest first: a folder's name is its time.
        std::vector<fs::path> stamps(fs::directory_iterator(backups), fs::directory_iterator{});
        std::sort(stamps.begin(), stamps.end());
        for (const fs::path& stamp : stamps) {
            report += " [" + describe_tree(stamp) + "]";
        }
    }
    // Collects anything in the target that the lines above do not account for, such as a work
    // folder left behind. The line is added only when something is found, so most expected texts
    // have no "stray:" part. If the target is not a folder, the default iterator equals the end
    // and the loop does nothing.
    std::string stray;
    for (const auto& entry :
         fs::is_directory(target) ? fs::directory_iterator(target) : fs::directory_iterator()) {
        const std::string name = entry.path().filename().string();
        if (name != "init.py" && name != "Tarnwick" && name != ".twk_installer_backups" &&
            name != "filler") {
            stray += " " + name;
        }
    }
    if (!stray.empty()) {
        report += "\nstray:" + stray;
    }
    report += "\ntmp: ";
    // is_empty throws when the folder does not exist, so the temporary folder variables must name
    // an existing folder again before this is reached.
    report += fs::is_empty(tmp) ? "empty" : describe_tree(tmp);
    return report;
}

// The engine's temporary folder: TMPDIR, and TMP and TEMP on Windows.
void use_temporary_folder(const fs::path& folder) {
    // All three names are set on each platform, which keeps tmp_now right whether it reads TMP or
    // TMPDIR.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        set_variable(name, folder.string());
    }
}

// The two texts are matched differently: `failure` is a pattern, while `state` must equal the
// output of describe character for character. Both strings of `or_else` are compared literally, so
// its failure text must not be escaped as a pattern.
struct Expected {
    std::string failure;  // a regular expression for the whole text; "" for success
    std::string state;
    // Where the platform leaves two sound outcomes, the other one.
    std::optional<std::pair<std::string, std::string>> or_else = std::nullopt;
};

// Fixture for table-driven cases: run turns one operation into a single report string, and check
// splits that string and compares it with an Expected. Neither cleans up; the loops in the tests
// do that after each case.
class FaultInjection : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The unprivileged cases work under these folders as a user with fewer rights, who must be
        // able to create the target, use the temporary folder and read the archive. Without the
        // wide permissions they would fail here instead of at the fault under test.
        fs::permissions(scratch.path(), fs::perms::all);
        fs::permissions(tmp, fs::perms::all);
        fs::permissions(scratch / "archives", fs::perms::all);
        // The contents are short enough for describe to print them in full, so a state shows
        // directly whether a file is the new or the old one.
        good = archive("good.zip", {zip_file("Tarnwick/__init__.py", "new init"),
                                    zip_file("Tarnwick/init.py", "new"),
                                    zip_file("Tarnwick/menu.py", "new menu")});
    }

    // Runs `operation` on a target that `prepare` filled and reports the
    // failure and the state; as an unprivileged user when `unprivileged`.
    std::string run(const fs::path& target, const std::function<void(const fs::path&)>& prepare,
                    const std::function<void(const fs::path&)>& operation, bool unprivileged) {
        // The whole outcome is packed into one string, failure first and state after SEPARATOR, so
        // the same body serves both the direct and the unprivileged run. The state is described
        // there too, with the same rights as the operation.
        const auto body = [&]() -> std::string {
            // Preparation stays outside the try block, so an error while setting up is not
            // mistaken for the failure that a case expects.
            prepare(target);
            std::string failure;
            try {
                operation(target);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // tmp_now is asked after the operation has ended, so the folder described is the one
            // the variables name at that moment, which may be the small volume or a folder the
            // operation switched back to.
            return failure + SEPARATOR + describe(target, tmp_now());
        };
        // Windows has no root whom the read-only flag would not stop.
        if (!unprivileged || WINDOWS) {
            return body();
        }
        // The fallback text contains no SEPARATOR, so the caller has to recognise it before
        // passing the report to check, which would otherwise stop at its first assertion.
        return run_unprivileged(body).value_or("cannot drop rights");
    }

    // Accepts the alternative outcome only when failure and state both match it; a mix of the two
    // outcomes falls through and is reported against the main one. The fatal assertion leaves only
    // this function, so the caller's cleanup still runs.
    void check(const std::string& report, const Expected& expected) {
        const std::size_t split = report.find(SEPARATOR);
        ASSERT_NE(split, std::string::npos) << report;
        const std::string failure = report.substr(0, split);
        const std::string state = report.substr(split + SEPARATOR.size());
        if (expected.or_else && failure == expected.or_else->first &&
            state == expected.or_else->second) {
            return;
        }
        // An expected success is compared as plain text, so an unexpected error message is printed
        // in the test output.
        if (expected.failure.empty()) {
            EXPECT_EQ(failure, "");
        } else {
            // regex_match must cover the whole text, so extra words before or after the expected
            // message fail the case.
            EXPECT_TRUE(std::regex_match(failure, std::regex(expected.failure))) << failure;
        }
        EXPECT_EQ(state, expected.state);
    }

    // Failure texts and states may span several lines, so a bare line break could not part them;
    // the marker stands on a line of its own.
    static inline const std::string SEPARATOR = "\n@@\n";

    // The temporary folder as the engine finds it now.
    static fs::path tmp_now() { return fs::path(*get_variable(WINDOWS ? "TMP" : "TMPDIR")); }

    fs::path good;
};

// Old state used by most cases: a user init.py and an installed plug-in.
void old_install(const fs::path& t) {
    // The content ends with a line break and describe adds another before "plug-in:", which is why
    // the expected states read "init.py: user\n\nplug-in:" for an untouched file.
    write_text(t / "init.py", "user\n");
    write_text(t / "Tarnwick/__init__.py", "old");
}

// The same with the plug-in's block in init.py, as an install leaves it.
void old_install_with_block(const fs::path& t) {
    // The user's line stays in front of the block. Together they exceed 20 bytes, so a backup of
    // this init.py shows as "init.py.bak=<large>", while the file itself shows as "with block".
    write_text(t / "init.py", "user\n\n" + build_init_block("Tarnwick"));
    write_text(t / "Tarnwick/__init__.py", "old");
}

// A backup an earlier version made, by hand: the plug-in folder that `prepare`
// gives, and init.py; no manifest. Restoring it is what the restore rows do.
const fs::path SAVED = ".twk_installer_backups/20200101_000000";

// The stamp in SAVED is older than any made during a run, so this backup is listed first and one
// made by the restore itself comes second. `prepare` receives a plug-in folder that does not exist
// yet and fills it.
void saved_backup(const fs::path& t, const std::function<void(const fs::path&)>& prepare) {
    write_text(t / SAVED / "init.py.bak", "saved\n");
    prepare(t / SAVED / "Tarnwick");
}

// Puts a backslash before each character with a meaning in regular expressions, so literal text
// can be placed inside a pattern: "init.py" becomes "init\.py". In the replacement, $& stands for
// the matched character.
std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A path as the messages show it: with the platform's own separators.
std::string quoted(const fs::path& path) {
    // make_preferred changes the path it is called on, hence the copy. Escaping comes last,
    // because on Windows the separators it puts in are backslashes and must themselves be escaped.
    return escaped(fs::path(path).make_preferred().string());
}

// A separator in a regular expression, and the system's text for a refused
// write: Windows's own for ERROR_ACCESS_DENIED.
const std::string SEP = WINDOWS ? R"(\\)" : "/";
const std::string DENIED =
    WINDOWS ? escaped(std::error_code(5, std::system_category()).message()) : "Permission denied";
// Something missing, as the C library tells it and, on Windows, as the
// system does (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
const std::string NOT_FOUND =
    WINDOWS ? "(No such file or directory|" +
                  escaped(std::error_code(2, std::system_category()).message()) + "|" +
                  escaped(std::error_code(3, std::system_category()).message()) + ")"
            : "No such file or directory";

// Every case uses the same target path, one after the other, so each depends on the previous one
// having been removed completely. The expected states also fix the order of the engine's steps:
// installed.json and the new plug-in are already there when writing init.py fails.
TEST_F(FaultInjection, PermissionsAndThingsInTheWay) {
    const auto install = [&](const fs::path& t) { install_from_zip(good, t); };
    const auto uninstall = [&](const fs::path& t) { uninstall_plugin(t); };
    const fs::path t = scratch / "target";
    const struct {
        const char* title;
        // Permission bits do not stop root on POSIX systems, so cases that rely on them need a run
        // with fewer rights. Cases with a thing of the wrong kind in the way fail for any user.
        bool unprivileged;
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> operation;
        Expected expected;
    } cases[] = {
        {"install over a read-only init.py: fails writing the block, the plug-in is new",
         true,
         [](const fs::path& t) {
             old_install(t);
             // The flag is set after the content is written, since the write would be refused
             // otherwise.
             fs::permissions(t / "init.py", fs::perms(0444));
         },
         install,
         {"filesystem error: cannot open file for writing: " + DENIED + " \\[" +
              quoted(t / "init.py") + "\\]",
          "init.py: user\n\nplug-in: __init__.py=new init init.py=new menu.py=new menu\n"
          "backups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=user\n "
          "installed.json=<large> manifest.json=<large>]\ntmp: empty"}},
        {"uninstall with a read-only init.py: fails removing the block, the plug-in is gone",
         true,
         [](const fs::path& t) {
             old_install_with_block(t);
             // The expected state pins the order of an uninstall: the backup is complete and the
             // plug-in gone before the block is taken out, so this failure leaves a block without
             // a plug-in.
             fs::permissions(t / "init.py", fs::perms(0444));
         },
         uninstall,
         {"filesystem error: cannot open file for writing: " + DENIED + " \\[" +
              quoted(t / "init.py") + "\\]",
          "init.py: with block\nplug-in: missing\n"
          "backups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=<large> "
          "manifest.json=<large>]\ntmp: empty"}},
        {"install over a read-only file in the old plug-in: removable, its flag kept in the backup",
         true,
         [](const fs::path& t) {
             old_install(t);
             write_text(t / "Tarnwick/locked.txt", "locked");
             // On POSIX, deleting a file needs write permission on its folder and not on the file,
             // so this flag should not hold up the install.
             fs::permissions(t / "Tarnwick/locked.txt", fs::perms(0444));
         },
         [&](const fs::path& t) {
             install_from_zip(good, t);
             // old_install makes no backup and the install adds exactly one, so the first entry of
             // the iterator is the backup wanted here.
             const fs::path backup = fs::directory_iterator(t / ".twk_installer_backups")->path();
             if ((fs::status(backup / "Tarnwick/locked.txt").permissions() & fs::perms::all) !=
                 fs::perms(0444)) {
                 // describe shows contents but no permissions. Throwing from within the operation
                 // makes a lost flag appear as a failure text, which cannot match the empty one
                 // expected.
                 throw std::runtime_error("the backup lost the read-only flag");
             }
         },
         {"",
          "init.py: with block\nplug-in: __init__.py=new init init.py=new menu.py=new menu\n"
          "backups: [Tarnwick Tarnwick/__init__.py=old Tarnwick/locked.txt=locked "
          "init.py.bak=user\n installed.json=<large> manifest.json=<large>]\ntmp: empty"}},
        {"install over a read-only folder in the old plug-in: the old plug-in is moved aside "
         "whole and, where it cannot be deleted, kept in the work folder (on Windows the flag "
         "guards no file in the folder, and the installer clears it)",
         true,
         [](const fs::path& t) {
             old_install(t);
             write_text(t / "Tarnwick/sub/held.txt", "held");
             // Without write permission on the folder, an unprivileged user cannot delete
             // held.txt. Moving the parent folder aside as a whole changes no entry in "sub", so
             // the install can still succeed and only the later deletion falls short, which leaves
             // the stray work folder outside Windows.
             fs::permissions(t / "Tarnwick/sub", fs::perms(0555));
         },
         install,
         Expected{"", std::string("init.py: with block\nplug-in: __init__.py=new init init.py=new "
                                  "menu.py=new menu\nbackups: [Tarnwick Tarnwick/__init__.py=old "
                                  "Tarnwick/sub Tarnwick/sub/held.txt=held init.py.bak=user\n "
                                  "installed.json=<large> manifest.json=<large>]\n") +
                          (WINDOWS ? "" : "stray: .twk_installer_work\n") + "tmp: empty"}},
        {"install with a folder in place of init.py: fails reading it, nothing changed",
         false,
         [](const fs::path& t) {
             // This also creates the target itself. The bare "backups:" in the expected state
             // shows that init.py is read before any backup is begun.
             fs::create_directories(t / "init.py");
             write_text(t / "Tarnwick/__init__.py", "old");
         },
         install,
         {"filesystem error: cannot read file: Is a directory \\[" + quoted(t / "init.py") + "\\]",
          "init.py: folder\nplug-in: __init__.py=old\nbackups:\ntmp: empty"}},
        {"uninstall with a folder in place of init.py: fails reading the name, nothing changed",
         false,
         [](const fs::path& t) {
             fs::create_directories(t / "init.py");
             write_text(t / "Tarnwick/__init__.py", "old");
         },
         uninstall,
         {"filesystem error: cannot read file: Is a directory \\[" + quoted(t / "init.py") + "\\]",
          "init.py: folder\nplug-in: __init__.py=old\nbackups:\ntmp: empty"}},
        {"install into a target path that is a file: fails creating it",
         false,
         [](const fs::path& t) { write_text(t, "a file"); },
         install,
         {"filesystem error: cannot create folder: Not a directory \\[" + quoted(t) + "\\]",
          "init.py: missing\nplug-in: missing\nbackups:\ntmp: empty"}},
        {"uninstall from a target path that is a file: fails creating it",
         false,
         [](const fs::path& t) { write_text(t, "a file"); },
         uninstall,
         {"filesystem error: cannot create folder: Not a directory \\[" + quoted(t) + "\\]",
          "init.py: missing\nplug-in: missing\nbackups:\ntmp: empty"}},
        {"restore with an unreadable file in the backup: refused before anything changes (on "
         "Windows the flag guards no reading, and the restore completes)",
         true,
         [](const fs::path& t) {
             old_install_with_block(t);
             saved_backup(t, [](const fs::path& plugin) {
                 write_text(plugin / "__init__.py", "saved");
                 write_text(plugin / "secret.txt", "secret");
                 // With no permission bits at all even the file's owner cannot read it, so the
                 // restore meets a file in the backup that it cannot open.
                 fs::permissions(plugin / "secret.txt", fs::perms::none);
             });
         },
         [](const fs::path& t) {
             try {
                 restore_backup(t);
             } catch (...) {
                 // Readable again, so that the state can be told.
                 fs::permissions(t / SAVED / "Tarnwick/secret.txt", fs::perms::owner_read);
                 // The state is described after this handler and includes the content of each
                 // file, so a file still unreadable would break the report. Rethrowing passes the
                 // original error on to run.
                 throw;
             }
         },
         WINDOWS ? Expected{"",
                            "init.py: saved\n\nplug-in: __init__.py=saved secret.txt=secret\n"
                            "backups: [Tarnwick Tarnwick/__init__.py=saved Tarnwick/secret.txt="
                            "secret init.py.bak=saved\n] [Tarnwick Tarnwick/__init__.py=old "
                            "init.py.bak=<large> manifest.json=<large>]\ntmp: empty"}
                 : Expected{"filesystem error: cannot open file: Permission denied \\[" +
                                quoted(t / SAVED / "Tarnwick/secret.txt") + "\\]",
                            "init.py: with block\nplug-in: __init__.py=old\n"
                            "backups: [Tarnwick Tarnwick/__init__.py=saved "
                            "Tarnwick/secret.txt=secret init.py.bak=saved\n]\ntmp: empty"}},
        {"install below a file: fails creating the target",
         false,
         [](const fs::path& t) { write_text(t.parent_path() / "blocker", "a file"); },
         [&](const fs::path& t) { install_from_zip(good, t.parent_path() / "blocker" / "target"); },
         {"filesystem error: cannot create folder: Not a directory \\[" +
              quoted(t.parent_path() / "blocker" / "target") + "\\]",
          "init.py: missing\nplug-in: missing\nbackups:\ntmp: empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string report = run(t, c.prepare, c.operation, c.unprivileged);
        if (report == "cannot drop rights") {
            // Being unable to drop rights counts as a failure here, not a skip, so these cases
            // cannot go unnoticed.
            ADD_FAILURE() << "cannot run as an unprivileged user";
            continue;
        }
        check(report, c.expected);
        std::error_code ignored;
        // Gives the owner full rights again, since a folder with mode 0555 would keep its entries
        // from being removed. Each folder is changed before increment goes down into it, so one
        // that could not be entered becomes enterable in time.
        for (auto it = fs::recursive_directory_iterator(scratch.path(), ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        // remove_all accepts a plain file as well as a folder and does nothing for a missing path,
        // so the same two calls serve every case, including those that never made the blocker.
        fs::remove_all(t);
        fs::remove_all(t.parent_path() / "blocker");
    }
}

// A file of `size` bytes that deflate cannot shrink much.
std::string noise(std::size_t size) {
    // A xorshift generator with a fixed start value, so the bytes are the same in each run. The
    // start value must not be zero, because shifts and exclusive ors of zero give zero for ever.
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

TEST_F(FaultInjection, FullDiskAndAVanishingTemporaryFolder) {
    constexpr std::size_t BIG_SIZE = 64u << 20;
    const fs::path with_big = archive(
        "big.zip",
        {zip_file("Tarnwick/__init__.py", "new init"), zip_file("Tarnwick/init.py", "new"),
         zip_file("Tarnwick/menu.py", "new menu"), zip_file("Tarnwick/big.bin", noise(2u << 20))});
    std::vector<ZipItem> long_items = {zip_file("Tarnwick/__init__.py", "new init"),
                                       zip_file("Tarnwick/init.py", "new"),
                                       zip_file("Tarnwick/menu.py", "new menu"),
                                       zip_file("Tarnwick/big.bin", std::string(BIG_SIZE, 'z'))};
    for (int i = 0; i < 200; ++i) {
        long_items.push_back(zip_file("Tarnwick/more/" + std::to_string(i) + ".txt", "more"));
    }
    const fs::path long_unpack = archive("long.zip", long_items);
    const std::string old_state =
        "init.py: user\n\nplug-in: __init__.py=old\n"
        "backups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=user\n "
        "manifest.json=<large>]\ntmp: empty";
    const std::string large_init(200u << 10, '#');
    // The long archive installed whole.
    std::string long_state =
        "init.py: with block\nplug-in: __init__.py=new init big.bin=<large> "
        "init.py=new menu.py=new menu more";
    std::vector<std::string> more;
    for (int i = 0; i < 200; ++i) {
        more.push_back(std::to_string(i));
    }
    std::sort(more.begin(), more.end());
    for (const std::string& name : more) {
        long_state += " more/" + name + ".txt=more";
    }
    long_state +=
        "\nbackups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=user\n "
        "installed.json=<large> manifest.json=<large>]\ntmp: empty";
    // The twenty files of the saved plug-in's folder "more", in order.
    std::vector<std::string> saved_names;
    for (int i = 0; i < 20; ++i) {
        saved_names.push_back(std::to_string(i));
    }
    std::sort(saved_names.begin(), saved_names.end());
    std::string saved_more;
    for (const std::string& name : saved_names) {
        saved_more += " Tarnwick/more/" + name + ".txt=more";
    }
    const fs::path t = scratch / "target";
    // Paths in the run's own temporary folder and in the target's work folder.
    const std::string in_tmp =
        quoted(tmp) + SEP + "twk_installer_[0-9a-z]{12}(" + SEP + "Tarnwick(" + SEP + ".+)?)?";
    const std::string staged =
        quoted(t) + SEP + "\\.twk_installer_work" + SEP + "new-[0-9a-z]{10}(" + SEP + ".+)?";
    const fs::path volume_at = scratch / "volume";

    // Installs the long archive while another thread removes the run's
    // temporary folder as soon as `ready` holds for it.
    const auto install_removing_tmp = [&](std::function<bool(const fs::path&)> ready) {
        return [&, ready](const fs::path& target) {
            std::atomic<bool> done = false;
            std::thread remover([&] {
                while (!done) {
                    for (const auto& entry : fs::directory_iterator(tmp)) {
                        if (ready(entry.path())) {
                            std::error_code ignored;
                            fs::remove_all(entry.path(), ignored);
                            return;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            try {
                install_from_zip(long_unpack, target);
            } catch (...) {
                done = true;
                remover.join();
                throw;
            }
            done = true;
            remover.join();
        };
    };
    // Whatever step comes next fails on what is missing: the next folder or
    // file to be made while unpacking; where the other thread had made every
    // small file while this one still wrote the big one (writing to a removed
    // file succeeds), the look for the unpacked folder, or its rename then
    // copy (the copy alone where the system refuses the rename of a folder
    // that another program is in, as Windows does). A removal that had begun
    // before that rename goes on below the folder in its new place: its flush
    // fails, or the look at it before it goes in finds files missing. Windows
    // removes no folder while a file in it is open: there the removal may
    // fail, and the install then completes.
    // Windows refuses to open a file whose removal is under way.
    const std::string gone =
        WINDOWS ? "(" + NOT_FOUND + "|" + DENIED + "|Permission denied)" : NOT_FOUND;
    const std::string missing = "filesystem error: [a-z ]+: " + gone + " \\[(" + in_tmp + "|" +
                                staged + ")\\]( \\[" + staged + "\\])?";
    const std::string tmp_removed = missing + "|cannot copy [0-9]+ entr(y|ies)(:(\n" + in_tmp +
                                    " -> " + staged + ": " + missing + ")+|, the first of them " +
                                    in_tmp + ": " + gone +
                                    ")|解压出的文件在放入目标文件夹之前被删除或改动了：(" + in_tmp +
                                    "|" + staged + ")\n[^\n]+\n插件目录和 init.py 都没有改动。";
    const std::pair<std::string, std::string> installed{"", long_state};

    enum class Volume { none, temporary, target };
    const struct {
        const char* title;
        Volume volume;
        std::size_t leave;  // bytes left free on the volume
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> operation;
        Expected expected;
        std::size_t files_left = 0;  // more files or folders that fit, when not 0
    } cases[] = {
        {"unpacking onto a full temporary folder: the old state stays, the backup is complete",
         Volume::temporary,
         1u << 20,
         old_install,
         [&](const fs::path& t) { install_from_zip(with_big, t); },
         {"filesystem error: cannot write file: No space left on device \\[" + quoted(volume_at) +
              "/twk_installer_[0-9a-z]{12}/Tarnwick/big\\.bin\\]",
          old_state}},
        {"copying the new plug-in onto a full target: the copy is staged beside it and "
         "dropped, the old plug-in and init.py unchanged",
         Volume::target,
         1u << 20,
         old_install,
         [&](const fs::path& t) { install_from_zip(with_big, t); },
         {"cannot copy 1 entry:\n" + quoted(tmp) +
              "/(twk_installer_[0-9a-z]{12})/Tarnwick/big\\.bin -> " + quoted(t) +
              "/\\.twk_installer_work/(new-[0-9a-z]{10})/big\\.bin: filesystem error: cannot "
              "copy file: No space left on device \\[" +
              quoted(tmp) + "/\\1/Tarnwick/big\\.bin\\] \\[" + quoted(t) +
              "/\\.twk_installer_work/\\2/big\\.bin\\]",
          "init.py: user\n\nplug-in: __init__.py=old\n"
          "backups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=user\n "
          "manifest.json=<large>]\ntmp: empty"}},
        {"writing init.py onto a full target: the old init.py stays whole, the plug-in is new",
         Volume::target,
         (200u << 10) + (48u << 10),
         [&](const fs::path& t) {
             write_text(t / "init.py", large_init);
             write_text(t / "Tarnwick/__init__.py", "old");
         },
         [&](const fs::path& t) { install_from_zip(good, t); },
         {"filesystem error: cannot write file: No space left on device \\[" + quoted(t) +
              "/init\\.py\\.twk-[0-9a-z]{10}\\.tmp\\]",
          "init.py: 204800 bytes\nplug-in: __init__.py=new init init.py=new menu.py=new menu\n"
          "backups: [Tarnwick Tarnwick/__init__.py=old init.py.bak=<large> "
          "installed.json=<large> manifest.json=<large>]\ntmp: empty"}},
        {"backing up onto a full target: nothing else changes",
         Volume::target,
         0,
         old_install,
         [&](const fs::path& t) { install_from_zip(good, t); },
         {"filesystem error: cannot copy file: No space left on device \\[" +
              quoted(t / "init.py") + "\\] \\[" + quoted(t) +
              "/\\.twk_installer_backups/\\d{8}_\\d{6}/init\\.py\\.bak\\]",
          "init.py: user\n\nplug-in: __init__.py=old\nbackups: []\ntmp: empty"}},
        {"restoring onto a full target: refused before anything changes",
         Volume::target,
         16u << 10,
         [&](const fs::path& t) {
             old_install_with_block(t);
             saved_backup(t, [](const fs::path& plugin) {
                 write_text(plugin / "__init__.py", "saved");
                 write_text(plugin / "big.bin", std::string(64u << 10, 'b'));
             });
         },
         [&](const fs::path& t) { restore_backup(t); },
         {"磁盘空间不足：" + quoted(t) + "\n需要约 [0-9.]+ KB，可用 [0-9.]+ KB。",
          "init.py: with block\nplug-in: __init__.py=old\n"
          "backups: [Tarnwick Tarnwick/__init__.py=saved Tarnwick/big.bin=<large> "
          "init.py.bak=saved\n]\ntmp: empty"}},
        // Room for the bytes but not for every file: the restore's own backup
        // is made, and the copy of the saved plug-in runs out of room.
        {"restoring onto a target with no room for the saved plug-in's files: the current "
         "plug-in stays",
         Volume::target,
         512u << 10,
         [&](const fs::path& t) {
             old_install_with_block(t);
             saved_backup(t, [](const fs::path& plugin) {
                 write_text(plugin / "__init__.py", "saved");
                 for (int i = 0; i < 20; ++i) {
                     write_text(plugin / "more" / (std::to_string(i) + ".txt"), "more");
                 }
             });
         },
         [&](const fs::path& t) { restore_backup(t); },
         {"cannot copy \\d+ entries, the first of them " + quoted(t / SAVED) +
              "/Tarnwick/more/\\d+\\.txt: No space left on device",
          "init.py: with block\nplug-in: __init__.py=old\n"
          "backups: [Tarnwick Tarnwick/__init__.py=saved Tarnwick/more" +
              saved_more +
              " init.py.bak=saved\n] [Tarnwick Tarnwick/__init__.py=old init.py.bak=<large> "
              "manifest.json=<large>]\ntmp: empty"},
         12},
        {"a temporary folder that does not exist: the old state stays",
         Volume::none,
         0,
         [&](const fs::path& t) {
             old_install(t);
             use_temporary_folder(scratch / "gone");
         },
         [&](const fs::path& t) {
             try {
                 install_from_zip(good, t);
             } catch (...) {
                 use_temporary_folder(tmp);
                 throw;
             }
         },
         {"filesystem error: temp_directory_path: No such file or directory", old_state}},
        {"a temporary folder removed while unpacking: not made again, the old state stays",
         Volume::none,
         0,
         old_install,
         install_removing_tmp(
             [](const fs::path& folder) { return fs::exists(folder / "Tarnwick/big.bin"); }),
         {tmp_removed, old_state, WINDOWS ? std::optional(installed) : std::nullopt}},
        // A removal that comes too late to find the folder there (this
        // thread not run in time) lets the install complete.
        {"a temporary folder removed once the big file is whole: what goes on below the folder "
         "staged out of it fails the install, the old state stays",
         Volume::none,
         0,
         old_install,
         install_removing_tmp([](const fs::path& folder) {
             std::error_code error;
             return fs::file_size(folder / "Tarnwick/big.bin", error) == BIG_SIZE;
         }),
         {tmp_removed, old_state, installed}},
    };
    std::string skipped_because;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string why_not;
        std::optional<SmallVolume> volume =
            c.volume == Volume::none
                ? std::nullopt
                : SmallVolume::mount(volume_at, 1u << 20, why_not, c.files_left > 0 ? 200 : 0);
        if (c.volume != Volume::none && !volume) {
            skipped_because = why_not;  // the cases without a volume still run
            continue;
        }
        const fs::path target = c.volume == Volume::target ? volume_at / "target" : t;
        if (c.volume == Volume::temporary) {
            use_temporary_folder(volume_at);
        }
        const std::string report = run(
            target,
            [&](const fs::path& where) {
                c.prepare(where);
                if (volume) {
                    volume->fill_leaving(c.leave);
                    if (c.files_left > 0) {
                        volume->fill_files_leaving(c.files_left);
                    }
                }
            },
            c.operation, false);
        // The paths in the expected texts name `t`; the volume's target stands in.
        std::string normalised = report;
        for (std::size_t at = normalised.find(target.string()); at != std::string::npos;
             at = normalised.find(target.string(), at + 1)) {
            normalised.replace(at, target.string().size(), t.string());
        }
        check(normalised, c.expected);
        use_temporary_folder(tmp);
        volume.reset();
        fs::remove_all(t);
    }
    if (!skipped_because.empty()) {
        GTEST_SKIP() << "the full-disk cases: " << skipped_because;
    }
}

}  // namespace
}  // namespace twk::test
