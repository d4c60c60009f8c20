// Real installer processes at the same time on one target: they take turns,
// so no success ever loses a registration block, and a process that waits too
// long says which target is busy. The lock is the system's: flock on POSIX,
// LockFileEx on the hidden .twk_installer.lock on Windows.
#include "core/platform/platform.h"
#include "engine_fixture.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <thread>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string PREFIX = "[TWK Installer] 错误：";

// On Windows the lock is a hidden file in the target, there while it is held
// and locked against reading: the target's files without it.
const std::string LOCK_FILE = ".twk_installer.lock";

Tree snapshot_but_the_lock(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (name != LOCK_FILE) {
            tree[name] = entry.is_directory() ? std::string(FOLDER_MARK) : read_bytes(entry.path());
        }
    }
    return tree;
}
const std::string USER_LINES = "# the user's own lines\nimport os\nx = 'caf\u00e9'\n";

struct Process {
    std::unique_ptr<ChildProcess> child;
    fs::path err;
};

struct Finished {
    int exit_code;
    std::string err;
};

class Concurrency : public EngineTest {
  protected:
    // Starts the installer with standard output discarded and standard error
    // in a file of its own.
    Process start(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        ProcessRequest request;
        request.arguments = {TWK_INSTALLER_EXECUTABLE};
        request.arguments.insert(request.arguments.end(), args.begin(), args.end());
        request.environment = environment;
        request.error_file = scratch / ("stderr-" + std::to_string(started_++) + ".txt");
        return {std::make_unique<ChildProcess>(request), request.error_file};
    }

    static Finished finish(const Process& process) {
        const int code = process.child->wait();
        return {code, fs::exists(process.err) ? read_bytes(process.err) : ""};
    }

    fs::path plugin(const std::string& name, const std::string& marker) {
        std::vector<ZipItem> items = plugin_files(name);
        items.push_back(zip_file(name + "/marker.txt", marker));
        return archive(name + "-" + marker + ".zip", items);
    }

    // Whether Python compiles the file: a half-merged init.py would not.
    static bool python_parses(const fs::path& file) {
        ProcessRequest python;
        python.arguments = {TWK_PYTHON_EXECUTABLE, "-c",
                            "import ast, sys; ast.parse(open(sys.argv[1], 'rb').read())",
                            tool_path(file)};
        return run_process(python).exit_code == 0;
    }

    static std::size_t blocks_of(const std::string& init, const std::string& name) {
        const std::string call = "nuke.pluginAddPath('./" + name + "')";
        std::size_t n = 0;
        for (std::size_t at = init.find(call); at != std::string::npos;
             at = init.find(call, at + 1)) {
            ++n;
        }
        return n;
    }

    int started_ = 0;
};

TEST_F(Concurrency, TwoInstallsAtOnceBothKeepTheirBlocks) {
    const fs::path target = scratch / "nuke";
    write_text(target / "init.py", USER_LINES);
    std::vector<std::string> installed;
    constexpr int ROUNDS = 15;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = "A" + std::to_string(round);
        const std::string b = "B" + std::to_string(round);
        const fs::path a_zip = plugin(a, "v");
        const fs::path b_zip = plugin(b, "v");
        const Process first =
            start({"--install", "--zip", a_zip.string(), "--target", target.string()});
        const Process second =
            start({"--install", "--zip", b_zip.string(), "--target", target.string()});
        const Finished a_done = finish(first);
        const Finished b_done = finish(second);
        // Different plug-ins never clash: both wait their turn and succeed.
        EXPECT_EQ(a_done.exit_code, 0) << a_done.err;
        EXPECT_EQ(b_done.exit_code, 0) << b_done.err;
        if (a_done.exit_code == 0) {
            installed.push_back(a);
        }
        if (b_done.exit_code == 0) {
            installed.push_back(b);
        }

        const std::string init = read_bytes(target / "init.py");
        ASSERT_TRUE(python_parses(target / "init.py")) << init;
        EXPECT_EQ(init.rfind(USER_LINES, 0), 0u);
        for (const std::string& name : installed) {
            EXPECT_EQ(blocks_of(init, name), 1u) << "the block of " << name << " is lost";
            EXPECT_EQ(read_bytes(target / name / "marker.txt"), "v") << name;
        }
    }
    EXPECT_EQ(installed.size(), 2u * ROUNDS);
}

TEST_F(Concurrency, AnInstallRacingAnUninstallNeverLeavesAFolderWithoutItsBlock) {
    const fs::path target = scratch / "nuke";
    write_text(target / "init.py", USER_LINES);
    ASSERT_EQ(finish(start({"--install", "--zip", plugin("Tarnwick", "v0").string(), "--target",
                            target.string()}))
                  .exit_code,
              0);
    // The one failure two runs in one second may meet: the second finds the
    // first one's copy of the plug-in in the backup folder of that second.
    const std::regex same_second(
        R"(\[TWK Installer\] 错误：本秒的备份文件夹里已有插件目录“Tarnwick”的副本：.*\n)");
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 40);
    int both_succeeded = 0;
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string version = "v" + std::to_string(round + 1);
        const fs::path zip = plugin("Tarnwick", version);
        const std::vector<std::string> install = {"--install", "--zip", zip.string(), "--target",
                                                  target.string()};
        const std::vector<std::string> uninstall = {"--uninstall", "--target", target.string()};
        const bool install_first = round % 2 == 0;
        const Process one = start(install_first ? install : uninstall);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        const Process other = start(install_first ? uninstall : install);
        const Finished one_done = finish(one);
        const Finished other_done = finish(other);
        const Finished& installed = install_first ? one_done : other_done;
        const Finished& removed = install_first ? other_done : one_done;
        for (const Finished* run : {&installed, &removed}) {
            if (run->exit_code != 0) {
                EXPECT_EQ(run->exit_code, 1);
                EXPECT_TRUE(std::regex_match(run->err, same_second)) << run->err;
            }
        }
        both_succeeded += installed.exit_code == 0 && removed.exit_code == 0 ? 1 : 0;

        const std::string init = read_bytes(target / "init.py");
        ASSERT_TRUE(python_parses(target / "init.py")) << init;
        EXPECT_EQ(init.rfind(USER_LINES, 0), 0u);
        const bool folder = fs::exists(target / "Tarnwick");
        EXPECT_EQ(blocks_of(init, "Tarnwick"), folder ? 1u : 0u)
            << (folder ? "a folder without its block" : "a block without its folder");
        if (folder && installed.exit_code == 0) {
            // Either the install came last, or it failed and left the last state.
            EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), version);
        }
    }
    std::cout << "[ racing   ] both succeeded in " << both_succeeded << " of " << ROUNDS
              << " rounds\n";
}

TEST_F(Concurrency, ASecondRunWaitsItsTurnAndGivesUpNamingTheTarget) {
    const fs::path target = scratch / "nuke";
    write_text(target / "init.py", USER_LINES);
    const fs::path zip = plugin("Tarnwick", "v1");
    const std::vector<std::string> install = {"--install", "--zip", zip.string(), "--target",
                                              target.string()};
    const auto before = snapshot(target);

    // Held for longer than the run waits: it gives up and changes nothing.
    {
        std::optional<platform::FolderLock> held = platform::try_lock_folder(target);
        ASSERT_TRUE(held.has_value());
#if defined(_WIN32)
        EXPECT_TRUE(fs::exists(target / LOCK_FILE));
#endif
        const auto started = Clock::now();
        const Finished busy = finish(start(install, {{"TWK_INSTALLER_LOCK_WAIT", "1"}}));
        const auto waited = Clock::now() - started;
        EXPECT_EQ(busy.exit_code, 1);
        EXPECT_EQ(busy.err, PREFIX +
                                "另一个安装或卸载正在使用目标文件夹，等了 1 "
                                "秒仍未结束，请等它结束后再试：" +
                                target.string() + "\n");
        EXPECT_GE(waited, std::chrono::milliseconds(950));
        EXPECT_EQ(snapshot_but_the_lock(target), before);
    }
    // The system deletes the lock file with its last handle.
    EXPECT_FALSE(fs::exists(target / LOCK_FILE));

    // Held by a process that is killed: the system releases the lock at once.
#if defined(_WIN32)
    // Windows starts no copy of this process: the holder is a real install
    // of a large plug-in, killed (TerminateProcess) while it holds the lock.
    {
        std::vector<ZipItem> items = plugin_files("Tarnwick");
        for (int i = 0; i < 400; ++i) {
            items.push_back(zip_file("Tarnwick/many/" + std::to_string(i) + ".bin",
                                     std::string(64u << 10, 'x')));
        }
        const Process holder = start({"--install", "--zip", archive("large.zip", items).string(),
                                      "--target", target.string()});
        bool held = false;
        while (!held && !holder.child->wait_for(std::chrono::milliseconds(0))) {
            held = !platform::try_lock_folder(target).has_value();
        }
        ASSERT_TRUE(held) << "the install ended before it was seen holding the lock";
        ASSERT_TRUE(holder.child->kill());
        EXPECT_FALSE(fs::exists(target / LOCK_FILE)) << "a killed holder left its lock file";
    }
#else
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        const std::optional<platform::FolderLock> lock = platform::try_lock_folder(target);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], lock ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
#endif
    const Finished after_kill = finish(start(install, {{"TWK_INSTALLER_LOCK_WAIT", "1"}}));
    EXPECT_EQ(after_kill.exit_code, 0) << after_kill.err;
    EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");

    // Held for a moment by another holder: the run waits for it, then does its work.
    std::atomic<bool> brief_held = false;
    std::thread brief([&] {
        const std::optional<platform::FolderLock> lock = platform::try_lock_folder(target);
        brief_held = lock.has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(lock ? 800 : 0));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto started = Clock::now();
    const Finished waited_run = finish(
        start({"--uninstall", "--target", target.string()}, {{"TWK_INSTALLER_LOCK_WAIT", "5"}}));
    const auto waited = Clock::now() - started;
    brief.join();
    ASSERT_TRUE(brief_held);
    EXPECT_EQ(waited_run.exit_code, 0) << waited_run.err;
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(target / "Tarnwick"));
    EXPECT_EQ(read_bytes(target / "init.py"), USER_LINES);
    EXPECT_FALSE(fs::exists(target / LOCK_FILE));
}

}  // namespace
}  // namespace twk::test
