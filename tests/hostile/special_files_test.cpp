// Links, pipes, devices, sockets and odd names where the installer expects
// plain files and folders: in the plug-in folder, as the plug-in folder, as
// init.py. Each case checks the exact outcome and everything left on disk:
// the target byte for byte, every backup, the temporary folder.
#include "backup_check.h"
#include "core/files/backup.h"
#include "core/files/tree_copy.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "engine_fixture.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <regex>
#include <span>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)

// Windows keeps named pipes out of folders and has no sockets or devices
// there; the tests that need them say so and skip.
void make_fifo(const fs::path&) {}
// Empty so that the shared test bodies compile. On Windows no_special_files gives a reason in
// every case, and the tests that would call this skip first.
void make_socket(const fs::path&) {}

#else

// The parent folders are made first, so a case can name a pipe in a folder that does not exist
// yet. A failed assertion leaves this helper, not the test that called it.
void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// bind is what creates the socket's entry in the folder, and closing the descriptor leaves that
// entry in place. Nothing listens on it: the cases need the kind of file, not a connection.
void make_socket(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the terminating NUL that
    // strcpy writes as well.
    ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

#endif

// `to` is stored as given and need not exist. A relative one is resolved from the folder that
// holds the link: "." at <target>/Tarnwick leads to <target>.
void make_link(const fs::path& to, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(to, at);
}

// Every entry below `root` by relative path: a file's bytes (or its size when
// large), "<folder>", "link to X", "<fifo>", "<socket>", "<device>". Nothing
// is opened that is not a regular file, so a pipe cannot stop the listing.
Tree listing(const fs::path& root, const std::string& skip = "") {
    Tree tree;
    // symlink_status looks at the entry itself, so a dangling link still counts as present. A
    // missing root gives an empty tree, which is how a case says that no backup folder was made.
    if (!fs::exists(fs::symlink_status(root))) {
        return tree;
    }
    // Written with an explicit iterator because skipping a folder needs disable_recursion_pending
    // on it. By default the iterator does not enter links to folders, so a link to a parent cannot
    // make it go round.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        // The whole relative path is compared, so an entry of that name deeper down is still
        // listed. The default "" matches no entry.
        if (name == skip) {
            it.disable_recursion_pending();
            continue;
        }
        // Taken without following links: an init.py that leads to /dev/zero is listed as a link,
        // not as a device.
        const fs::file_status status = fs::symlink_status(it->path());
        if (fs::is_symlink(status)) {
            tree[name] = "link to " + fs::read_symlink(it->path()).generic_string();
        } else if (fs::is_directory(status)) {
            tree[name] = FOLDER_MARK;
        } else if (fs::is_fifo(status)) {
            tree[name] = "<fifo>";
        } else if (fs::is_socket(status)) {
            tree[name] = "<socket>";
        } else if (!fs::is_regular_file(status)) {
            // Pipes and sockets are dealt with above, so what is left here is neither them nor a
            // regular file.
            tree[name] = "<device>";
        } else if (fs::file_size(it->path()) > 1000) {
            // A file of 1000 bytes is still listed by its content, one of 1001 as "<1001 bytes>".
            // The large init.py files are thus compared without being read or printed in a
            // failure.
            tree[name] = "<" + std::to_string(fs::file_size(it->path())) + " bytes>";
        } else {
            tree[name] = read_bytes(it->path());
        }
    }
    return tree;
}

// The backups with every stamp folder written "<stamp>".
Tree backups_of(const fs::path& target) {
    Tree tree;
    // Anchored at the start, so just the top folder's name changes: "20240101_000000/init.py.bak"
    // becomes "<stamp>/init.py.bak", while "earlier/keep.txt" stays. Two stamped backups would
    // share their keys, so a target is expected to hold one at most.
    const std::regex stamp(R"(^\d{8}_\d{6})");
    for (const auto& [path, content] : listing(target / ".twk_installer_backups")) {
        // A manifest by what it records: its text holds the time and paths.
        // The record of what an install placed: the files of the archive.
        const fs::path name = fs::path(path).filename();
        // The key has the stamp replaced, but the manifest is opened by `path`, the name it has on
        // disk.
        tree[std::regex_replace(path, stamp, "<stamp>")] =
            name == "manifest.json"    ? manifest_summary(target / ".twk_installer_backups" / path)
            : name == "installed.json" ? "<record>"
                                       : content;
    }
    return tree;
}

// Puts a backslash before every character with a meaning in a regular expression, "$&" being the
// matched character: "/tmp/a.b" becomes "/tmp/a\.b". Outcomes are patterns, so a path put into one
// unescaped could match another path or, on Windows, be read as escapes.
std::string quoted(const fs::path& path) {
    return std::regex_replace(path.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

const std::string USER = "user\n";
// Used in both directions: an install over USER must give exactly this text, and an uninstall from
// it must give USER back, the blank line before the block included.
const std::string WITH_BLOCK = "user\n\n" + build_init_block("Tarnwick");
// What a complete backup's manifest records.
const std::string INSTALL_SAVED =
    "install Tarnwick; init.py: init.py.bak; plug-in folder: Tarnwick";
// Compared with the text that manifest_summary makes of a manifest, so the wording must follow
// that function.
const std::string UNINSTALL_SAVED =
    "uninstall Tarnwick; init.py: init.py.bak; plug-in folder: Tarnwick";

enum class Operation { install, uninstall };

// One row of a table that check_cases runs: prepare fills the target, the operation runs on it,
// and the other fields say what must be true afterwards. Rows are written as aggregates, so the
// order of the fields matters.
struct Case {
    const char* title;
    // A std::function, as some rows capture the fixture to reach `outside` and others capture
    // nothing.
    std::function<void(const fs::path&)> prepare;
    Operation operation;
    // Empty lets the uninstall find the name itself. Install rows leave it empty too, since
    // check_cases does not pass it to an install.
    std::optional<std::string> name;  // given to uninstall
    // Must match the whole text, so a fixed message needs its special characters escaped and paths
    // go through quoted().
    std::string outcome;              // regex: the failure, or "ok" and the message's note
    // An empty tree would mean that the target is empty or gone; rows that change nothing repeat
    // what prepare wrote.
    Tree target;                      // without the backups
    // Relative to the backup folder, with stamps replaced. Empty means that the operation stopped
    // before it made a backup.
    Tree backups;
};

// Gives the tests a valid archive to install and a folder outside the target. Links lead to that
// folder, and its one file shows whether an operation followed a link and changed what lies behind
// it.
class SpecialFiles : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The archive has an init.py of its own inside the plug-in folder. It must stay apart from
        // the target's init.py, which receives the registration block.
        good = archive("good.zip", {zip_file("Tarnwick/__init__.py", "new init"),
                                    zip_file("Tarnwick/init.py", "new"),
                                    zip_file("Tarnwick/menu.py", "new menu")});
        outside = scratch / "outside";
        write_text(outside / "precious.txt", "precious");
    }

    void check_cases(const fs::path& t, std::span<const Case> cases);

    fs::path good;
    fs::path outside;
};

// What an install of `good` leaves in the plug-in folder. Nothing of an older folder may appear
// beside it, as the trees are compared whole.
const Tree NEW_PLUGIN = {{"Tarnwick", "<folder>"},
                         {"Tarnwick/__init__.py", "new init"},
                         {"Tarnwick/init.py", "new"},
                         {"Tarnwick/menu.py", "new menu"}};

// insert keeps an existing key, so on a duplicate path the entry of `tree` wins over that of
// `more`.
Tree with(Tree tree, const Tree& more) {
    tree.insert(more.begin(), more.end());
    return tree;
}

// Why this platform cannot make links, pipes, sockets and devices in a
// folder; nothing where it can.
std::optional<std::string> no_special_files(const fs::path& scratch) {
#if defined(_WIN32)
    // The probe only completes the wording: this branch returns a reason even where links can be
    // made, because pipes and sockets are still lacking.
    const std::optional<std::string> no_links =
        create_symlink_or_reason("target", scratch / "probe-link");
    return "Windows keeps named pipes out of folders and has no sockets or devices there; " +
           no_links.value_or("links are made");
#else
    // Marks the parameter as used where just the Windows branch needs it.
    static_cast<void>(scratch);
    return std::nullopt;
#endif
}

TEST_F(SpecialFiles, LinksPipesDevicesAndSocketsNeverHangLoseOrCopyIntoThemselves) {
    if (const auto why_not = no_special_files(scratch.path())) {
        GTEST_SKIP() << *why_not;
    }
    const fs::path t = scratch / "target";
    // The backups show how far an operation got. A link in place of the plug-in folder is refused
    // after a complete backup, manifest included; a pipe there leaves init.py.bak without a
    // manifest; an init.py that is no regular file leaves no backup at all. The rows with
    // installed.json are the installs that finished. /dev/zero has no end, so it has to be refused
    // by its type, and its rows show that the type is judged behind the link.
    const Case cases[] = {
        {"the plug-in folder is a link to the target: backed up as a link, never followed",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             // "." leads to the target itself, so removing the folder through the link would take
             // init.py and the backups with it.
             make_link(".", t / "Tarnwick");
         },
         Operation::install,
         std::nullopt,
         "插件目录是指向目标文件夹或其上级文件夹的链接，安装器不会删除它：" +
             quoted(t / "Tarnwick"),
         {{"init.py", USER}, {"Tarnwick", "link to ."}},
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", INSTALL_SAVED},
          {"<stamp>/init.py.bak", USER},
          {"<stamp>/Tarnwick", "link to ."}}},
        {"the plug-in folder is a link to the target's parent",
         [](const fs::path& t) {
             // This init.py has no registration block and no name is given, yet the expected
             // failure names <target>/Tarnwick.
             write_text(t / "init.py", USER);
             // Leads to the scratch folder, where `outside` lies as well.
             make_link("..", t / "Tarnwick");
         },
         Operation::uninstall,
         std::nullopt,
         "插件目录是指向目标文件夹或其上级文件夹的链接，安装器不会删除它：" +
             quoted(t / "Tarnwick"),
         {{"init.py", USER}, {"Tarnwick", "link to .."}},
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", UNINSTALL_SAVED},
          {"<stamp>/init.py.bak", USER},
          {"<stamp>/Tarnwick", "link to .."}}},
        {"the plug-in folder is a link to the backup folder",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             // Dangling when it is made, since no backup folder exists yet. The install's own
             // backup creates that folder, so by the time of removal the link leads to the backup
             // just written.
             make_link(".twk_installer_backups", t / "Tarnwick");
         },
         Operation::install,
         std::nullopt,
         "这里是一个链接，安装器不会删除它，也不会删除它指向的内容；请自行移除这个链接后再试：" +
             quoted(t / "Tarnwick"),
         {{"init.py", USER}, {"Tarnwick", "link to .twk_installer_backups"}},
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", INSTALL_SAVED},
          {"<stamp>/init.py.bak", USER},
          {"<stamp>/Tarnwick", "link to .twk_installer_backups"}}},
        {"the plug-in folder is a link to a folder elsewhere: neither is removed",
         [&](const fs::path& t) {
             // The block must still be there afterwards: the refusal comes before init.py is
             // changed, so folder and registration stay together.
             write_text(t / "init.py", WITH_BLOCK);
             make_link(outside, t / "Tarnwick");
         },
         Operation::uninstall,
         std::nullopt,
         "这里是一个链接，安装器不会删除它，也不会删除它指向的内容；请自行移除这个链接后再试：" +
             quoted(t / "Tarnwick"),
         {{"init.py", WITH_BLOCK}, {"Tarnwick", "link to " + outside.string()}},
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", UNINSTALL_SAVED},
          {"<stamp>/init.py.bak", WITH_BLOCK},
          {"<stamp>/Tarnwick", "link to " + outside.string()}}},
        {"links inside the plug-in folder are backed up as links, wherever they lead",
         [&](const fs::path& t) {
             write_text(t / "init.py", USER);
             write_text(t / "Tarnwick/__init__.py", "old");
             // This link and the next lead to folders that contain them, so a backup that followed
             // links would find the same files again at every level.
             make_link(".", t / "Tarnwick/self");
             make_link("..", t / "Tarnwick/up");
             make_link("../.twk_installer_backups", t / "Tarnwick/sub/backups");
             // The backup must hold the link with its absolute path, not a copy of precious.txt.
             make_link(outside, t / "Tarnwick/out");
             // Following this one would fail for want of a target; kept as a link it needs none.
             make_link("missing", t / "Tarnwick/dangling");
         },
         Operation::install,
         std::nullopt,
         "ok",
         with(NEW_PLUGIN, {{"init.py", WITH_BLOCK}}),
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", INSTALL_SAVED},
          {"<stamp>/installed.json", "<record>"},
          {"<stamp>/init.py.bak", USER},
          {"<stamp>/Tarnwick", "<folder>"},
          {"<stamp>/Tarnwick/__init__.py", "old"},
          {"<stamp>/Tarnwick/self", "link to ."},
          {"<stamp>/Tarnwick/up", "link to .."},
          {"<stamp>/Tarnwick/sub", "<folder>"},
          {"<stamp>/Tarnwick/sub/backups", "link to ../.twk_installer_backups"},
          {"<stamp>/Tarnwick/out", "link to " + outside.string()},
          {"<stamp>/Tarnwick/dangling", "link to missing"}}},
        {"pipes and sockets in the plug-in folder are left out of the backup, with a note",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             write_text(t / "Tarnwick/__init__.py", "old");
             // With the socket this makes two skipped files. The order in which a folder is read
             // is not fixed, so the pattern accepts either as the example. Their folder is still
             // backed up, empty.
             make_fifo(t / "Tarnwick/sub/pipe");
             make_socket(t / "Tarnwick/sub/sock");
         },
         Operation::install,
         std::nullopt,
         "ok\n注意：备份略过了 2 个无法备份的特殊文件（命名管道、设备或套接字），例如：" +
             quoted(t / "Tarnwick/sub") + "/(pipe|sock)",
         with(NEW_PLUGIN, {{"init.py", WITH_BLOCK}}),
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", INSTALL_SAVED},
          {"<stamp>/installed.json", "<record>"},
          {"<stamp>/init.py.bak", USER},
          {"<stamp>/Tarnwick", "<folder>"},
          {"<stamp>/Tarnwick/__init__.py", "old"},
          {"<stamp>/Tarnwick/sub", "<folder>"}}},
        {"an uninstall past a pipe and a dangling link",
         [](const fs::path& t) {
             // The uninstall finds "Tarnwick" in this block, then has to leave exactly USER
             // behind.
             write_text(t / "init.py", WITH_BLOCK);
             write_text(t / "Tarnwick/__init__.py", "old");
             make_fifo(t / "Tarnwick/pipe");
             // Not counted among the skipped files: the note speaks of 1, the pipe, and the link
             // is in the backup.
             make_link("nowhere", t / "Tarnwick/dangling");
         },
         Operation::uninstall,
         std::nullopt,
         "ok\n注意：备份略过了 1 个无法备份的特殊文件（命名管道、设备或套接字），例如：" +
             quoted(t / "Tarnwick/pipe"),
         {{"init.py", USER}},
         {{"<stamp>", "<folder>"},
          {"<stamp>/manifest.json", UNINSTALL_SAVED},
          {"<stamp>/init.py.bak", WITH_BLOCK},
          {"<stamp>/Tarnwick", "<folder>"},
          {"<stamp>/Tarnwick/__init__.py", "old"},
          {"<stamp>/Tarnwick/dangling", "link to nowhere"}}},
        {"a pipe where the plug-in folder should be: left alone, and named",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             make_fifo(t / "Tarnwick");
         },
         Operation::install,
         std::nullopt,
         "插件目录的位置上是一个命名管道，不是文件夹，安装器不会动它：" + quoted(t / "Tarnwick"),
         {{"init.py", USER}, {"Tarnwick", "<fifo>"}},
         {{"<stamp>", "<folder>"}, {"<stamp>/init.py.bak", USER}}},
        {"init.py is a pipe: install refuses before the backup, and never waits",
         [](const fs::path& t) {
             // Opening a pipe for reading waits until somebody opens it for writing, which nobody
             // does here. The type must therefore be checked before the file is opened, or the
             // test would hang.
             make_fifo(t / "init.py");
             write_text(t / "Tarnwick/__init__.py", "old");
         },
         Operation::install,
         std::nullopt,
         "init\\.py 是命名管道，不是普通文件：" + quoted(t / "init.py"),
         {{"init.py", "<fifo>"}, {"Tarnwick", "<folder>"}, {"Tarnwick/__init__.py", "old"}},
         {}},
        {"init.py is a pipe: uninstall refuses while reading the name",
         [](const fs::path& t) {
             // With no name given, init.py is the first thing an uninstall needs, so the same
             // check has to stand on that path too.
             make_fifo(t / "init.py");
             write_text(t / "Tarnwick/__init__.py", "old");
         },
         Operation::uninstall,
         std::nullopt,
         "init\\.py 是命名管道，不是普通文件：" + quoted(t / "init.py"),
         {{"init.py", "<fifo>"}, {"Tarnwick", "<folder>"}, {"Tarnwick/__init__.py", "old"}},
         {}},
        {"init.py is a link to /dev/zero",
         [](const fs::path& t) { make_link("/dev/zero", t / "init.py"); },
         Operation::uninstall,
         std::nullopt,
         "init\\.py 是设备文件，不是普通文件：" + quoted(t / "init.py"),
         {{"init.py", "link to /dev/zero"}},
         {}},
        {"init.py is a link to /dev/zero, for install",
         [](const fs::path& t) { make_link("/dev/zero", t / "init.py"); },
         Operation::install,
         std::nullopt,
         "init\\.py 是设备文件，不是普通文件：" + quoted(t / "init.py"),
         {{"init.py", "link to /dev/zero"}},
         {}},
        {"init.py is a socket",
         [](const fs::path& t) { make_socket(t / "init.py"); },
         Operation::install,
         std::nullopt,
         "init\\.py 是套接字，不是普通文件：" + quoted(t / "init.py"),
         {{"init.py", "<socket>"}},
         {}},
    };
    check_cases(t, cases);
}

// What needs no special file: an init.py too large to read, names that are
// the backup folder or hold a NUL.
TEST_F(SpecialFiles, ALargeInitPyAndImpossibleNamesChangeNothing) {
    const fs::path t = scratch / "target";
    const Case cases[] = {
        {"init.py is larger than the installer reads: install",
         [](const fs::path& t) {
             fs::create_directories(t);
             // The temporary stream is closed at the end of this statement, so the text is on disk
             // before the file is resized.
             std::ofstream(t / "init.py") << "# large\n";
             // One byte past the limit: 64 * 1,048,576 + 1 = 67,108,865, the size in the expected
             // listing. Growing the file by its size spares the test from writing 64 MiB itself.
             fs::resize_file(t / "init.py", MAX_INIT_FILE_BYTES + 1);
         },
         Operation::install,
         std::nullopt,
         "init\\.py 太大（超过 64 MiB），安装器不读取它：" + quoted(t / "init.py"),
         {{"init.py", "<67108865 bytes>"}},
         {}},
        {"init.py is larger than the installer reads: uninstall",
         [](const fs::path& t) {
             fs::create_directories(t);
             std::ofstream(t / "init.py") << "# large\n";
             fs::resize_file(t / "init.py", MAX_INIT_FILE_BYTES + 1);
         },
         Operation::uninstall,
         std::nullopt,
         "init\\.py 太大（超过 64 MiB），安装器不读取它：" + quoted(t / "init.py"),
         {{"init.py", "<67108865 bytes>"}},
         {}},
        {"a name that is the backup folder: refused before the backup, nothing removed",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             // "earlier" is not a stamp, so backups_of leaves it as it is. A backup taken before
             // the refusal would show up beside it as "<stamp>".
             write_text(t / ".twk_installer_backups/earlier/keep.txt", "earlier backup");
         },
         Operation::uninstall,
         std::string(".twk_installer_backups"),
         "插件目录名无效：“\\.twk_installer_backups”。\n目录名与安装器在目标文件夹中自己的文件或"
         "文件夹同名.*",
         {{"init.py", USER}},
         {{"earlier", "<folder>"}, {"earlier/keep.txt", "earlier backup"}}},
        {"a name with NUL given: refused before anything, the folder its start names stays",
         [](const fs::path& t) {
             write_text(t / "init.py", USER);
             // The name is "a\0b", given with its length of 3. Code that treated it as a C string
             // would stop at the NUL and remove this folder "a" instead.
             write_text(t / "a/keep.txt", "the user's");
         },
         Operation::uninstall,
         std::string("a\0b", 3),
         "插件目录名无效：“a\\\\x00b”。\n目录名不能含有控制字符或换行。",
         {{"init.py", USER}, {"a", "<folder>"}, {"a/keep.txt", "the user's"}},
         {}},
        {"a name with NUL read from a block in init.py",
         [](const fs::path& t) {
             // The block carries the NUL into init.py, so the name read back must pass the same
             // check as one given by the caller.
             write_text(t / "init.py", "user\n\n" + build_init_block(std::string("a\0b", 3)));
             write_text(t / "a/keep.txt", "the user's");
         },
         Operation::uninstall,
         std::nullopt,
         "插件目录名无效：“a\\\\x00b”。\n目录名不能含有控制字符或换行。",
         {{"init.py", "user\n\n" + build_init_block(std::string("a\0b", 3))},
          {"a", "<folder>"},
          {"a/keep.txt", "the user's"}},
         {}},
    };
    check_cases(t, cases);
}

// Runs the rows one after another in the same folder. The expectations are not fatal, so a row
// that fails still reaches the clean-up and the next one starts from an absent target.
void SpecialFiles::check_cases(const fs::path& t, std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        c.prepare(t);
        std::string outcome;
        try {
            const std::string message = c.operation == Operation::install
                                            ? install_from_zip(good, t).message
                                            : uninstall_plugin(t, c.name).message;
            // The four lines every message has, then any note.
            std::size_t at = 0;
            // Finds the fourth line break. A message of four lines has three, so the search ends
            // at npos and the outcome is plain "ok". With a fifth line the outcome is "ok" and
            // everything from that break on, which is why the patterns for notes begin with
            // "ok\n".
            for (int line = 0; line < 4 && at != std::string::npos; ++line) {
                at = message.find('\n', at + 1);
            }
            outcome = "ok" + (at == std::string::npos ? "" : message.substr(at));
        } catch (const std::exception& error) {
            // A failure is a result like any other here; the row's pattern decides whether it was
            // the expected one.
            outcome = error.what();
        }
        // regex_match takes the whole text, so an unexpected note after "ok" fails the row.
        EXPECT_TRUE(std::regex_match(outcome, std::regex(c.outcome))) << outcome;
        EXPECT_EQ(listing(t, ".twk_installer_backups"), c.target);
        EXPECT_EQ(backups_of(t), c.backups);
        // Checked after every row, not just those with a link to it.
        EXPECT_EQ(listing(outside), (Tree{{"precious.txt", "precious"}}));
        EXPECT_TRUE(leftovers().empty());
        // remove_all deletes links themselves and not what they lead to, so `outside` is still
        // there for the next row.
        fs::remove_all(t);
    }
}

// The backup's copy at the level of the tree copy: links stay links, special
// files are listed and left out, a copy into its own source is refused.
TEST_F(SpecialFiles, TheBackupCopyKeepsLinksAndRefusesToCopyIntoItself) {
    if (const auto why_not = no_special_files(scratch.path())) {
        GTEST_SKIP() << *why_not;
    }
    const fs::path source = scratch / "source";
    write_text(source / "a.txt", "a");
    make_link("a.txt", source / "file-link");
    make_link(outside, source / "folder-link");
    make_fifo(source / "pipe");
    // The skipped files come back as paths in the source. The pipe is named there and must be
    // absent from the copy's listing.
    const std::vector<fs::path> skipped = copy_tree_keeping_links(source, scratch / "copy");
    EXPECT_EQ(skipped, std::vector<fs::path>{source / "pipe"});
    EXPECT_EQ(listing(scratch / "copy"), (Tree{{"a.txt", "a"},
                                               {"file-link", "link to a.txt"},
                                               {"folder-link", "link to " + outside.string()}}));

    // The plain copy follows links, but a pipe is not opened either: it fails.
    const std::string text =
        failure_text<TreeCopyError>([&] { copy_tree(source, scratch / "followed"); });
    // The message counts one entry, so both links were copied through without a failure. The path
    // on the next line is that of the pipe in the source.
    EXPECT_NE(text.find("cannot copy 1 entry:\n" + (source / "pipe").string()), std::string::npos)
        << text;
    // The failed pipe did not keep the rest from being copied, and the link to the folder became a
    // real folder with its files.
    EXPECT_EQ(read_bytes(scratch / "followed/folder-link/precious.txt"), "precious");

    // The lambdas have different types; wrapping them in std::function gives the list the one type
    // that the loop needs.
    for (const auto& copy : {std::function<void()>([&] { copy_tree(source, source / "inner"); }),
                             std::function<void()>([&] {
                                 // Two levels deep, neither of them there yet: the refusal must
                                 // see that the path lies inside the source although it does not
                                 // exist.
                                 copy_tree_keeping_links(source, source / "deeper/inner");
                             })}) {
        EXPECT_EQ(failure_text<InstallerError>(copy),
                  "无法复制文件夹：目标位置在这个文件夹之内：" + source.string());
        // Refused before any folder is created. Even an empty one would have changed the source.
        EXPECT_FALSE(fs::exists(source / "inner"));
        EXPECT_FALSE(fs::exists(source / "deeper"));
    }
    // A link as the source is copied as the link, whatever it leads to.
    make_link(".", source / "loop");
    // "loop" leads to `source`, which also holds the destination, but a link that is copied as a
    // link has no content to copy into itself. Nothing is reported as skipped.
    EXPECT_TRUE(copy_tree_keeping_links(source / "loop", source / "loop-copy").empty());
    EXPECT_EQ(fs::read_symlink(source / "loop-copy"), ".");
}

// Many failures are told as the first one and their count.
TEST_F(SpecialFiles, ACopyThatFailsManyTimesIsToldByItsFirstFailureAndTheCount) {
    // Dangling links are what fails here.
    if (const auto why_not = no_special_files(scratch.path())) {
        GTEST_SKIP() << *why_not;
    }
    const fs::path source = scratch / "source";
    for (int i = 0; i < 50; ++i) {
        // copy_tree follows links, so every one of these is a failure of its own, with a number in
        // its name to tell it from the others.
        make_link("missing-" + std::to_string(i), source / ("dangling-" + std::to_string(i)));
    }
    std::string full;
    std::string summary;
    try {
        copy_tree(source, scratch / "copy");
    } catch (const TreeCopyError& error) {
        full = error.what();
        summary = error.summarized().what();
        // The short form shortens the text alone; the list of failures stays complete.
        EXPECT_EQ(error.summarized().failures().size(), 50u);
    }
    // A heading and 50 lines, joined by 50 line breaks with none at the end.
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 50);
    // One line: the first failing path as the full list gives it, and why.
    const std::size_t first = full.find('\n') + 1;
    // A folder is read in no fixed order, so the first failing path is taken from the text and not
    // assumed to be dangling-0. It runs from the start of the second line up to " -> ", which the
    // paths themselves must not contain.
    const std::string first_path = full.substr(first, full.find(" -> ", first) - first);
    EXPECT_EQ(summary, "cannot copy 50 entries, the first of them " + first_path +
                           ": No such file or directory");
}

// Memory running out (a small address space here) is told in the engine's
// words, and nothing changes.
TEST_F(SpecialFiles, RunningOutOfMemoryIsToldInPlainWords) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no limit of a process's address space (setrlimit) to run a "
                    "forked child out of memory";
#elif defined(__SANITIZE_ADDRESS__)
    // This test is for GCC, which defines the macro; Clang is asked through __has_feature below.
    // The skip returns from the test, so the code that follows is compiled but not run.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
#endif
#if !defined(_WIN32)
    const fs::path t = scratch / "target";
    fs::create_directories(t);
    // 60 * 1,048,576 = 62,914,560 bytes, below the 64 MiB limit for init.py. The file is thus not
    // refused for its size, and the reading itself has to run out of memory.
    const std::string large(60u << 20, '#');
    write_bytes(t / "init.py", large);
    // The child cannot report through the parent's assertions, so it sends its result as text
    // through this pipe.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The limit is set in a child process because it would otherwise hold for the rest of the test
    // program as well.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // Room for what is mapped now and a little more, not for 60 MiB.
        long pages = 0;
        // The first number in statm is the size of the whole address space in pages, which is what
        // RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        // Pages times page size gives the bytes in use, `large` included, as the child inherits
        // it. The 24 MiB on top leave room for ordinary work but not for another 60 MiB.
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (24u << 20);
        const rlimit cap{limit, limit};
        // Every way through the child leaves a text of its own, so a mismatch in the parent shows
        // whether the limit, the uninstall or the message was at fault.
        std::string text = "cannot limit memory";
        if (::setrlimit(RLIMIT_AS, &cap) == 0) {
            try {
                uninstall_plugin(t);
                text = "no failure";
            } catch (const std::exception& error) {
                text = error.what();
            }
        }
        // The text is far shorter than a pipe holds, so the write does not wait for the parent.
        // _exit then ends the child without running destructors, which could otherwise clean up
        // folders that the parent still uses.
        [[maybe_unused]] const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // read returns 0 when no write end is open any more. That is why the parent closes its own
    // copy above; with it open, this loop would wait forever after the child had ended.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(text, "内存不足，操作没有完成。");
    // Compared by size alone. No backup folder appears in the listing, so the failure came before
    // one was made.
    EXPECT_EQ(listing(t), (Tree{{"init.py", "<62914560 bytes>"}}));
#endif
}

}  // namespace
}  // namespace twk::test
