// The real executable killed (SIGKILL, TerminateProcess) at random moments of installs and
// uninstalls of a large plug-in: init.py is always the old or the new file in
// full, earlier backups stay intact, and a following install succeeds.
#include "engine_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

namespace twk::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The large sample: 2,000 files in 40 folders, two of them 1 MB, the rest small.
std::vector<ZipItem> large_plugin(const std::string& version) {
    std::vector<ZipItem> items = plugin_files("Tarnwick");
    std::mt19937 random(version == "v1" ? 1 : 2);
    for (int i = 0; i < 2000; ++i) {
        std::string data = version + " file " + std::to_string(i) + "\n";
        data.resize(i % 1000 == 0 ? (1u << 20) : random() % 4096, static_cast<char>('a' + i % 26));
        ZipItem item =
            zip_file("Tarnwick/pkg" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".py",
                     std::move(data));
        item.deflate = i % 3 != 0;
        items.push_back(std::move(item));
    }
    return items;
}

std::map<std::string, std::string> expected_tree(const std::vector<ZipItem>& items) {
    std::map<std::string, std::string> tree;
    for (const ZipItem& item : items) {
        const std::string path = item.name.substr(std::string("Tarnwick/").size());
        tree[path] = item.data;
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            tree[path.substr(0, slash)] = "<folder>";
        }
    }
    return tree;
}

struct Exit {
    bool killed;
    int code;
};

// Runs the installer; kills it after `delay` unless it has ended by then.
Exit run_installer(const std::vector<std::string>& args, const fs::path& home, const fs::path& tmp,
                   std::chrono::microseconds delay) {
    ProcessRequest request = installer_request(TWK_INSTALLER_EXECUTABLE, args, home, tmp);
#if defined(_WIN32)
    request.error_file = "NUL";
#else
    request.error_file = "/dev/null";
#endif
    std::cout.flush();
    ChildProcess child(request);
    if (const std::optional<int> code = child.wait_for(delay)) {
        return {false, *code};
    }
    const bool killed = child.kill();
    return {killed, killed ? -1 : child.wait()};
}

std::optional<std::string> read_if_present(const fs::path& path) {
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    return read_bytes(path);
}

// Every file in the backups: path -> bytes.
std::map<std::string, std::string> backup_files(const fs::path& target) {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : snapshot(target / ".twk_installer_backups")) {
        if (content != "<folder>") {
            files[path] = content;
        }
    }
    return files;
}

void wait_for_the_next_second() {
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                  std::chrono::milliseconds(20));
}

class CrashSafety : public EngineTest {};

TEST_F(CrashSafety, KilledInstallsAndUninstallsNeverLeaveAHalfWrittenInitPy) {
    const fs::path target = scratch / "nuke";
    const std::vector<ZipItem> v1_items = large_plugin("v1");
    const std::vector<ZipItem> v2_items = large_plugin("v2");
    const fs::path v1 = archive("Tarnwick-v1.zip", v1_items);
    const fs::path v2 = archive("Tarnwick-v2.zip", v2_items);
    const std::vector<std::string> install_v1 = {"--install", "--zip", v1.string(), "--target",
                                                 target.string()};
    const std::vector<std::string> install_v2 = {"--install", "--zip", v2.string(), "--target",
                                                 target.string()};
    const std::vector<std::string> uninstall = {"--uninstall", "--target", target.string()};
    constexpr std::chrono::hours never(1);

    // Rounds go on until this moment (a sanitizer build runs them more slowly).
    const auto budget_end = Clock::now() + std::chrono::seconds(35);

    // The two forms init.py takes, and how long a whole install runs here.
    write_text(target / "init.py", "# the user's own lines\nimport os\n");
    const auto started = Clock::now();
    ASSERT_EQ(run_installer(install_v1, home, tmp, never).code, 0);
    const auto install_time =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    const std::string with_block = read_bytes(target / "init.py");
    wait_for_the_next_second();
    const auto uninstall_started = Clock::now();
    ASSERT_EQ(run_installer(uninstall, home, tmp, never).code, 0);
    const auto uninstall_time =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - uninstall_started);
    const std::string without_block = read_bytes(target / "init.py");
    std::cout << "[ crashes  ] install " << install_time.count() / 1000 << " ms, uninstall "
              << uninstall_time.count() / 1000 << " ms\n";
    ASSERT_NE(with_block, without_block);

    std::mt19937 random(std::random_device{}());
    // A kill moment within a little more than a whole run. The spans shrink to
    // the quickest whole run seen: the first start of a program is slower
    // than the next ones (under Wine by far), and later runs would otherwise
    // end before most kills.
    std::chrono::microseconds install_span = install_time;
    std::chrono::microseconds uninstall_span = uninstall_time;
    const auto moment_within = [&](std::chrono::microseconds span) {
        return std::chrono::microseconds(
            std::uniform_int_distribution<long long>(0, span.count() * 6 / 5)(random));
    };
    int killed = 0;
    int rounds = 0;
    // A few rounds whatever the time, so that a slow machine (or Wine) still
    // kills some runs; past the budget, more while fewer than half were
    // killed (a loaded machine makes the first whole runs slow, and the
    // spans shrink with every run that ends first).
    for (; rounds < 60 && (rounds < 4 || Clock::now() < budget_end || killed * 2 < rounds);
         ++rounds) {
        const int kind = rounds % 3;  // install v1, install v2, uninstall
        SCOPED_TRACE("round " + std::to_string(rounds) + (kind == 2 ? " uninstall" : " install"));
        const std::optional<std::string> init_before = read_if_present(target / "init.py");
        const auto backups_before = backup_files(target);

        std::chrono::microseconds& span = kind == 2 ? uninstall_span : install_span;
        const auto round_started = Clock::now();
        const Exit exit = run_installer(kind == 0   ? install_v1
                                        : kind == 1 ? install_v2
                                                    : uninstall,
                                        home, tmp, moment_within(span));
        killed += exit.killed ? 1 : 0;
        if (!exit.killed) {
            span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(
                                      Clock::now() - round_started));
        }

        // init.py: the old file or the new one, in full.
        const std::optional<std::string> init_after = read_if_present(target / "init.py");
        ASSERT_TRUE(init_after.has_value());
        const std::string& new_init = kind == 2 ? without_block : with_block;
        EXPECT_TRUE(*init_after == new_init || init_after == init_before)
            << "init.py is neither the old nor the new file:\n"
            << *init_after;
        // Earlier backups: every file still there with the same bytes.
        const auto backups_after = backup_files(target);
        for (const auto& [path, content] : backups_before) {
            const auto found = backups_after.find(path);
            ASSERT_NE(found, backups_after.end()) << path;
            EXPECT_TRUE(found->second == content) << path;
        }
        // Nothing but init.py, the plug-in, the backups, and what a kill can
        // leave: the replacement file of init.py beside it and the work folder
        // (a staged or an old plug-in folder), which the next run clears.
        for (const auto& entry : fs::directory_iterator(target)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "init.py" || name == "Tarnwick" ||
                        name == ".twk_installer_backups" || name == ".twk_installer_work" ||
                        name.rfind("init.py.twk-", 0) == 0)
                << name;
        }

        // Every few rounds, and at the end: a whole install succeeds from here.
        if (rounds % 5 == 4) {
            wait_for_the_next_second();
            ASSERT_EQ(run_installer(install_v2, home, tmp, never).code, 0);
            EXPECT_EQ(snapshot(target / "Tarnwick"), expected_tree(v2_items));
            EXPECT_EQ(read_bytes(target / "init.py"), with_block);
            EXPECT_FALSE(fs::exists(target / ".twk_installer_work"));
            wait_for_the_next_second();
        }
        // Housekeeping of the test's own folders: a killed run cannot remove
        // its temporary folder, and old backups need not be compared again.
        for (const auto& entry : fs::directory_iterator(tmp)) {
            fs::remove_all(entry.path());
        }
        std::vector<fs::path> stamps;
        for (const auto& entry : fs::directory_iterator(target / ".twk_installer_backups")) {
            stamps.push_back(entry.path());
        }
        std::sort(stamps.begin(), stamps.end());
        for (std::size_t i = 0; i + 2 < stamps.size(); ++i) {
            fs::remove_all(stamps[i]);
        }
    }
    wait_for_the_next_second();
    ASSERT_EQ(run_installer(install_v1, home, tmp, never).code, 0);
    EXPECT_EQ(snapshot(target / "Tarnwick"), expected_tree(v1_items));
    EXPECT_EQ(read_bytes(target / "init.py"), with_block);
    EXPECT_FALSE(fs::exists(target / ".twk_installer_work"));
    // The kills must have hit running processes for the test to mean anything.
    EXPECT_GE(killed * 2, rounds) << killed << " of " << rounds << " runs were killed";
    std::cout << "[ crashes  ] " << killed << " of " << rounds << " runs killed\n";
}

}  // namespace
}  // namespace twk::test
