// The real executable against hostile input: what it says (one line naming
// what is wrong and where), its exit code, and what it leaves on disk; and a
// reader of its output that goes away at once.
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

const std::string PREFIX = "[TWK Installer] 错误：";
const std::string BLOCK_START = "# >>> Tarnwick plugin one-click installer starting. >>>\n";

struct Outcome {
    int exit_code;  // -1 when killed by a signal or stopped for hanging
    int signal;
    std::string out;
    std::string err;
};

enum class Output { files, closed_pipe };

// Everything below `root`, links and special files by kind, nothing opened
// that is not a regular file.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(fs::symlink_status(root))) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        const fs::file_status status = fs::symlink_status(it->path());
        tree[name] = fs::is_symlink(status)     ? "link to " + fs::read_symlink(it->path()).string()
                     : fs::is_directory(status) ? "<folder>"
                     : !fs::is_regular_file(status) ? "<special>"
                                                    : read_bytes(it->path());
    }
    return tree;
}

std::string quoted(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

struct Case {
    const char* title;
    std::function<std::vector<std::string>()> prepare;  // gives the arguments
    std::string err;                                    // regex for all of standard error
    bool target_unchanged;  // else: the plug-in and init.py are, backups aside
};

class HostileCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"home", "tmp", "cwd", "archives"}) {
            fs::create_directories(scratch / folder);
        }
        target = scratch / "target";
    }

    // Runs the executable with its own home and temporary folders; a run that
    // takes longer than a minute counts as hanging and is stopped.
    Outcome run(const std::vector<std::string>& args, Output output = Output::files) {
        ProcessRequest request =
            installer_request(TWK_INSTALLER_EXECUTABLE, args, scratch / "home", scratch / "tmp");
        request.folder = scratch / "cwd";
        // Files of each run's own: under Wine a file a child had open cannot
        // always be removed at once after it ends.
        const std::string run = std::to_string(runs_++);
        const fs::path out_file = scratch / ("stdout-" + run + ".txt");
        const fs::path err_file = scratch / ("stderr-" + run + ".txt");
        if (output == Output::closed_pipe) {
            request.reader_gone = true;
        } else {
            request.output_file = out_file;
            request.error_file = err_file;
        }
        ChildProcess child(request);
        if (!child.wait_for(std::chrono::seconds(60))) {
            child.kill();
            ADD_FAILURE() << "the installer hung";
        }
        return {child.signal() == 0 ? child.wait() : -1, child.signal(),
                fs::exists(out_file) ? read_bytes(out_file) : "",
                fs::exists(err_file) ? read_bytes(err_file) : ""};
    }

    fs::path plugin_archive(const std::string& name, const std::string& marker) {
        const fs::path path = scratch / "archives" / name;
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        items.push_back(zip_file("Tarnwick/marker.txt", marker));
        write_zip(path, items);
        return path;
    }

    std::vector<std::string> install(const fs::path& zip) {
        return {"--install", "--zip", zip.string(), "--target", target.string()};
    }
    std::vector<std::string> uninstall() { return {"--uninstall", "--target", target.string()}; }

    // Runs each case's arguments: exit code 1, one line on standard error,
    // nothing on standard output, the target as the case says.
    void check_cases(std::span<const Case> cases);

    TempDir scratch;
    fs::path target;
    int runs_ = 0;
};

TEST_F(HostileCommandLine, EachFailureIsOneLineNamingWhatIsWrongAndWhere) {
    const Case cases[] = {
        {"a folder given as the archive",
         [&] {
             fs::create_directories(scratch / "x.zip");
             return install(scratch / "x.zip");
         },
         quoted(PREFIX + "插件压缩包是一个文件夹，不是文件：" + (scratch / "x.zip").string()) +
             "\n",
         true},
        {"a NUL in the registered name is shown escaped, and the line is not cut off",
         [&] {
             fs::create_directories(target / "a");
             write_bytes(target / "a/keep.txt", "the user's");
             // The block as the installer writes it for the name "a\0b".
             write_bytes(target / "init.py",
                         BLOCK_START + "import nuke\nnuke.pluginAddPath('./a\\x00b')\n" +
                             "# <<< Tarnwick plugin one-click installer finished. <<<\n");
             return uninstall();
         },
         quoted(PREFIX + "插件目录名无效：“a\\x00b”。\n目录名不能含有控制字符或换行。") + "\n",
         true},
#if defined(_WIN32)
        {"an entry Windows cannot hold (aux.py is the device AUX): refused before anything",
         [&] {
             std::vector<ZipItem> items = plugin_files("Tarnwick");
             items.push_back(zip_file("Tarnwick/aux.py", "import os\n"));
             write_zip(scratch / "archives" / "device-entry.zip", items);
             fs::create_directories(target / "Tarnwick");
             write_bytes(target / "Tarnwick/__init__.py", "old");
             write_bytes(target / "init.py", "user\n");
             return install(scratch / "archives" / "device-entry.zip");
         },
         quoted(PREFIX +
                "压缩包中的条目名在 Windows 上不能用作文件名：“Tarnwick/aux.py”。\n"
                "“aux.py”是 Windows 的设备名（CON、PRN、AUX、NUL、COM1–COM9、LPT1–LPT9 等），"
                "请重新打包。") +
             "\n",
         true},
#endif
        {"a block that registers \"..\": the target's parent is neither copied nor removed",
         [&] {
             fs::create_directories(target);
             write_bytes(target / "init.py",
                         BLOCK_START + "import nuke\nnuke.pluginAddPath('./..')\n" +
                             "# <<< Tarnwick plugin one-click installer finished. <<<\n");
             return uninstall();
         },
         quoted(PREFIX + "插件目录名无效：“..”。\n"
                         "目录名不能是“.”或“..”：它们指的是目标文件夹本身或它的上级。") +
             "\n",
         false},
    };
    check_cases(cases);
}

// Special files where the archive, init.py or the plug-in folder should be.
TEST_F(HostileCommandLine, PipesAndLinksAreNamedNeitherFollowedNorWaitedFor) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps named pipes out of folders, and this standard library makes "
                    "no symbolic links on Windows";
#else
    const Case cases[] = {
        {"a pipe given as the archive: no wait for a writer",
         [&] {
             EXPECT_EQ(::mkfifo((scratch / "pipe.zip").c_str(), 0644), 0);
             return install(scratch / "pipe.zip");
         },
         quoted(PREFIX + "插件压缩包是命名管道，不是普通文件：" + (scratch / "pipe.zip").string()) +
             "\n",
         true},
        {"a link loop given as the archive is not called missing",
         [&] {
             fs::create_symlink("loop.zip", scratch / "loop.zip");
             return install(scratch / "loop.zip");
         },
         quoted(PREFIX + "插件压缩包是一个循环的链接，指不到任何文件：" +
                (scratch / "loop.zip").string()) +
             "\n",
         true},
        {"init.py is a pipe: refused at once",
         [&] {
             fs::create_directories(target / "Tarnwick");
             write_bytes(target / "Tarnwick/__init__.py", "old");
             EXPECT_EQ(::mkfifo((target / "init.py").c_str(), 0644), 0);
             return uninstall();
         },
         quoted(PREFIX + "init.py 是命名管道，不是普通文件：" + (target / "init.py").string()) +
             "\n",
         true},
        {"the plug-in folder is a link: neither it nor what it leads to is removed",
         [&] {
             fs::create_directories(scratch / "elsewhere");
             write_bytes(scratch / "elsewhere/precious.txt", "precious");
             fs::create_directories(target);
             fs::create_symlink(scratch / "elsewhere", target / "Tarnwick");
             return uninstall();
         },
         quoted(PREFIX +
                "这里是一个链接，安装器不会删除它，也不会删除它指向的内容；请自行移除这个链接后再试"
                "：" +
                (target / "Tarnwick").string()) +
             "\n",
         false},
    };
    check_cases(cases);
#endif
}

// Old plug-in files whose paths fit below the target but not below the
// backup folder, which adds ".twk_installer_backups/YYYYMMDD_HHMMSS/" (39).
TEST_F(HostileCommandLine, ManyPathsThatFailToCopyAreToldByTheFirstAndTheCount) {
    if (running_under_wine()) {
        GTEST_SKIP() << "the copies fail at the system's limit for a path; Wine gives the "
                        "Windows program no limit of its own to meet (real Windows: MAX_PATH)";
    }
#if defined(_WIN32)
    // Without long-path support: 259 characters for a file, 247 for a folder.
    constexpr std::size_t FOLDER = 180;
    constexpr std::size_t FILE = 255;
    constexpr std::size_t STEP = 20;
    const std::string slash = "\\";
    const std::string cause = ": .+";  // the system's own text
#else
    // Linux: 4095 bytes for any path.
    constexpr std::size_t FOLDER = 3800;
    constexpr std::size_t FILE = 4070;
    constexpr std::size_t STEP = 200;
    const std::string slash = "/";
    const std::string cause = ": File name too long";
#endif
    ASSERT_LT(target.string().size() + 20, FOLDER) << "the test's folder is too deep";
    const fs::path v1 = plugin_archive("v1.zip", "v1");
    const Case cases[] = {
        {"thirty paths that fail to copy are told by the first and the count",
         [&] {
             fs::path deep = target / "Tarnwick";
             while (deep.string().size() < FOLDER) {
                 deep /= std::string(STEP, 'd');
             }
             fs::create_directories(deep);
             write_bytes(target / "Tarnwick/__init__.py", "old");
             write_bytes(target / "init.py", "user\n");
             for (int i = 0; i < 30; ++i) {
                 const std::size_t room = FILE - deep.string().size() - 1;
                 write_bytes(deep / (std::string(room - 2, 'f') + std::to_string(10 + i)), "x");
             }
             return install(v1);
         },
         quoted(PREFIX + "cannot copy 30 entries, the first of them " + shown(target / "Tarnwick") +
                slash) +
             "d+(" + quoted(slash) + "d+)*" + quoted(slash) + "f+\\d\\d" + cause + "\n",
         false},
    };
    check_cases(cases);
}

void HostileCommandLine::check_cases(std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<std::string> args = c.prepare();
        auto before = listing(target);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(std::regex_match(outcome.err, std::regex(c.err)))
            << outcome.err.substr(0, 2000);
        EXPECT_LT(outcome.err.size(), 16000u);
        auto after = listing(target);
        if (!c.target_unchanged) {
            // The backups may have grown; the plug-in and init.py may not change.
            std::erase_if(before, [](const auto& e) { return e.first.starts_with(".twk"); });
            std::erase_if(after, [](const auto& e) { return e.first.starts_with(".twk"); });
        }
        EXPECT_TRUE(before == after) << "the target changed";
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
        std::error_code ignored;
        fs::remove_all(target, ignored);
    }
    if (fs::exists(scratch / "elsewhere/precious.txt")) {
        EXPECT_EQ(read_bytes(scratch / "elsewhere/precious.txt"), "precious");
    }
}

// A user who clicks twice, a script that installs twice: both runs go
// through, each with a backup of its own.
TEST_F(HostileCommandLine, InstallsInQuickSuccessionBothGoThrough) {
    const fs::path v1 = plugin_archive("v1.zip", "v1");
    const fs::path v2 = plugin_archive("v2.zip", "v2");
    ASSERT_EQ(run(install(v1)).exit_code, 0);
    const Outcome again = run(install(v1));
    const Outcome second = run(install(v2));
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v2");
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(target / ".twk_installer_backups")) {
        folders += entry.is_directory() ? 1 : 0;
    }
    EXPECT_EQ(folders, 3u);
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
}

// `twk_installer --install ... | true`: the reader is gone before the message
// is written; the exit code still tells how the install went.
TEST_F(HostileCommandLine, AReaderThatLeavesAtOnceDoesNotChangeTheExitCode) {
    const fs::path zip = plugin_archive("Tarnwick.zip", "v1");
    const Outcome installed = run(install(zip), Output::closed_pipe);
    EXPECT_EQ(installed.signal, 0) << "ended by signal " << installed.signal;
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");
    EXPECT_NE(read_bytes(target / "init.py").find("pluginAddPath('./Tarnwick')"),
              std::string::npos);

    const Outcome failed = run({"--install", "--zip", "missing.zip"}, Output::closed_pipe);
    EXPECT_EQ(failed.signal, 0) << "ended by signal " << failed.signal;
    EXPECT_EQ(failed.exit_code, 1);

    const Outcome removed = run(uninstall(), Output::closed_pipe);
    EXPECT_EQ(removed.signal, 0) << "ended by signal " << removed.signal;
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
}

}  // namespace
}  // namespace twk::test
