// Real installer processes at the same time on one target: they take turns,
// so no success ever loses a registration block, and a process that waits too
// long says which target is busy. The installer's test hook holds one run
// inside its locked window while the other starts, so that without the lock
// the two would meet there every time. The lock is the system's: flock on POSIX,
// LockFileEx on the hidden .twk_installer.lock on Windows.
#include "core/platform/platform.h"
#include "engine_fixture.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#endif

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

// The installer's test hook: a run started with this variable naming a file
// makes the file inside its locked window, between reading init.py and
// writing it, and waits there while the file exists.
const std::string GATE_VARIABLE = "TWK_INSTALLER_TEST_GATE";

// How long a second run is watched while the first is held: long enough for
// a whole run that did not wait.
constexpr std::chrono::seconds HELD(2);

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
    // Starts the installer with standard error in a file of its own and
    // standard output in `output` (by default discarded).
    Process start(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  const fs::path& output = {}) {
        ProcessRequest request;
        request.arguments = {TWK_INSTALLER_EXECUTABLE};
        request.arguments.insert(request.arguments.end(), args.begin(), args.end());
        request.environment = environment;
        request.error_file = scratch / ("stderr-" + std::to_string(started_++) + ".txt");
        request.output_file = output;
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

    // Whether the run reaches its gate: the file appears before the run ends.
    static bool reaches(const Process& process, const fs::path& gate) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!fs::exists(gate)) {
            if (process.child->wait_for(std::chrono::milliseconds(10)) || Clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }

    struct Turns {
        Finished first;
        Finished second;
    };

    // Starts `first` held inside its locked window, then `second`, which must
    // wait its turn (it does not end while the first is held); then lets the
    // first go and waits for both.
    std::optional<Turns> take_turns(const std::vector<std::string>& first_args,
                                    const std::vector<std::string>& second_args,
                                    const std::string& gate_name,
                                    const fs::path& second_output = {}) {
        const fs::path gate = scratch / gate_name;
        const Process first = start(first_args, {{GATE_VARIABLE, gate.string()}});
        if (!reaches(first, gate)) {
            ADD_FAILURE() << "the first run never reached its locked window";
            return std::nullopt;
        }
        const Process second = start(second_args, {}, second_output);
        EXPECT_FALSE(second.child->wait_for(HELD).has_value())
            << "the second ran while the first held";
        fs::remove(gate);
        Finished first_done = finish(first);
        return Turns{std::move(first_done), finish(second)};
    }

    // Waits for the system clock's next second.
    static void next_second() {
        const auto now = std::chrono::system_clock::now();
        std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                      std::chrono::milliseconds(10));
    }

    int started_ = 0;
};

TEST_F(Concurrency, TwoInstallsAtOnceBothKeepTheirBlocks) {
    const fs::path target = scratch / "nuke";
    write_text(target / "init.py", USER_LINES);
    std::vector<std::string> installed;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = "A" + std::to_string(round);
        const std::string b = "B" + std::to_string(round);
        // The first holds the target between reading init.py and writing it:
        // the second waits its turn rather than read the same init.py.
        const std::optional<Turns> turns =
            take_turns({"--install", "--zip", plugin(a, "v").string(), "--target", target.string()},
                       {"--install", "--zip", plugin(b, "v").string(), "--target", target.string()},
                       "gate-" + std::to_string(round));
        ASSERT_TRUE(turns.has_value());
        // Different plug-ins never clash: both succeed.
        EXPECT_EQ(turns->first.exit_code, 0) << turns->first.err;
        EXPECT_EQ(turns->second.exit_code, 0) << turns->second.err;
        installed.push_back(a);
        installed.push_back(b);

        const std::string init = read_bytes(target / "init.py");
        ASSERT_TRUE(python_parses(target / "init.py")) << init;
        EXPECT_EQ(init.rfind(USER_LINES, 0), 0u);
        for (const std::string& name : installed) {
            EXPECT_EQ(blocks_of(init, name), 1u) << "the block of " << name << " is lost";
            EXPECT_EQ(read_bytes(target / name / "marker.txt"), "v") << name;
        }
    }
}

TEST_F(Concurrency, AnInstallRacingAnUninstallNeverLeavesAFolderWithoutItsBlock) {
    const fs::path target = scratch / "nuke";
    write_text(target / "init.py", USER_LINES);
    ASSERT_EQ(finish(start({"--install", "--zip", plugin("Tarnwick", "v0").string(), "--target",
                            target.string()}))
                  .exit_code,
              0);
    // Held between reading init.py and writing it: an uninstall that has
    // removed the folder, then an install that has unpacked its own.
    for (const bool install_first : {false, true}) {
        SCOPED_TRACE(install_first ? "install first" : "uninstall first");
        // Two runs in one second would share a backup folder, where the second
        // would find the first one's copy of the plug-in (with the lock or
        // without it).
        next_second();
        const fs::path zip = plugin("Tarnwick", install_first ? "v2" : "v1");
        const std::vector<std::string> install = {"--install", "--zip", zip.string(), "--target",
                                                  target.string()};
        const std::vector<std::string> uninstall = {"--uninstall", "--target", target.string()};
        const fs::path gate = scratch / (install_first ? "gate-install" : "gate-uninstall");
        const Process first =
            start(install_first ? install : uninstall, {{GATE_VARIABLE, gate.string()}});
        ASSERT_TRUE(reaches(first, gate)) << "the first run never reached its locked window";
        // The first has made its backup: the second's goes into another second.
        next_second();
        const Process second = start(install_first ? uninstall : install);
        EXPECT_FALSE(second.child->wait_for(HELD).has_value())
            << "the second ran while the first held";
        fs::remove(gate);
        const Finished first_done = finish(first);
        const Finished second_done = finish(second);
        EXPECT_EQ(first_done.exit_code, 0) << first_done.err;
        EXPECT_EQ(second_done.exit_code, 0) << second_done.err;

        // One after the other: the second run's state, and a folder only with its block.
        const std::string init = read_bytes(target / "init.py");
        ASSERT_TRUE(python_parses(target / "init.py")) << init;
        const bool folder = fs::exists(target / "Tarnwick");
        EXPECT_EQ(blocks_of(init, "Tarnwick"), folder ? 1u : 0u)
            << (folder ? "a folder without its block" : "a block without its folder");
        if (install_first) {
            EXPECT_FALSE(folder);
            EXPECT_EQ(init, USER_LINES);
        } else {
            EXPECT_TRUE(folder);
            EXPECT_EQ(init.rfind(USER_LINES, 0), 0u);
            EXPECT_EQ(read_bytes(target / "Tarnwick/marker.txt"), "v1");
        }
    }
}

// A JSON report tells what its run changed as the run found the target once
// its turn came, not as it was while the run waited for another.
TEST_F(Concurrency, AReportTellsWhatItsRunFoundAfterWaitingItsTurn) {
    struct Case {
        const char* name;
        bool installed_before;
        bool first_installs;
        bool second_installs;
        const char* plugin_dir;
        const char* init_py;
    };
    const Case cases[] = {
        {"an install after an install", false, true, true, "replaced", "block_replaced"},
        {"an uninstall after an uninstall", true, false, false, "absent", "unchanged"},
        {"an install after an uninstall", true, false, true, "created", "block_added"},
        {"an uninstall after an install", false, true, false, "removed", "block_removed"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch / ("nuke-" + std::to_string(round));
        write_text(target / "init.py", USER_LINES);
        const auto install = [&](const std::string& marker) {
            return std::vector<std::string>{"--install", "--zip",
                                            plugin("Tarnwick", marker).string(), "--target",
                                            target.string()};
        };
        const std::vector<std::string> uninstall = {"--uninstall", "--target", target.string()};
        if (c.installed_before) {
            ASSERT_EQ(finish(start(install("v0"))).exit_code, 0);
        }
        std::vector<std::string> second_args = c.second_installs ? install("v2") : uninstall;
        second_args.push_back("--json");
        const fs::path report_file = scratch / ("report-" + std::to_string(round) + ".json");
        const std::optional<Turns> turns =
            take_turns(c.first_installs ? install("v1") : uninstall, second_args,
                       "gate-" + std::to_string(round++), report_file);
        ASSERT_TRUE(turns.has_value());
        EXPECT_EQ(turns->first.exit_code, 0) << turns->first.err;
        ASSERT_EQ(turns->second.exit_code, 0) << turns->second.err;

        const std::string report = read_bytes(report_file);
        const nlohmann::json document = nlohmann::json::parse(report, nullptr, false);
        ASSERT_TRUE(document.is_object()) << report;
        EXPECT_EQ(document["changes"]["target"], "exists") << report;
        EXPECT_EQ(document["changes"]["plugin_dir"], std::string(c.plugin_dir)) << report;
        EXPECT_EQ(document["changes"]["init_py"], std::string(c.init_py)) << report;
        // And that is what happened.
        EXPECT_EQ(fs::exists(target / "Tarnwick"), c.second_installs);
        EXPECT_EQ(blocks_of(read_bytes(target / "init.py"), "Tarnwick"),
                  c.second_installs ? 1u : 0u);
    }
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
    std::promise<bool> brief_tried;
    std::thread brief([&] {
        const std::optional<platform::FolderLock> lock = platform::try_lock_folder(target);
        brief_tried.set_value(lock.has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(lock ? 800 : 0));
    });
    // The run starts once the lock is held, however long the thread took to get it.
    const bool brief_held = brief_tried.get_future().get();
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
