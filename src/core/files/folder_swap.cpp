#include "core/files/folder_swap.h"

#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/files/tree_removal.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"
#include "core/text/random_name.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace twk {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A scanner or indexer lets go of a new file within a second or two; a
// program that really uses the file (Nuke) does not, and the user is told.
constexpr auto HOLD_PATIENCE = 3s;
constexpr auto HOLD_POLL = 100ms;

fs::path work_folder(const fs::path& target) {
    return target / path_from_utf8(WORK_FOLDER_NAME);
}

[[noreturn]] void throw_held(const platform::HeldEntry& entry) {
    std::string programs;
    for (const std::string& holder : entry.holders) {
        programs += (programs.empty() ? "" : "、") + holder;
    }
    std::string message = "插件目录中的文件正被其他程序占用：" + display_path(entry.path);
    message += programs.empty() ? "\n请先关闭正在使用它的程序（例如 Nuke）后重试。"
                                : "\n请先关闭 " + programs + " 后重试。";
    message += "\n插件目录和 init.py 都没有改动。";
    throw InstallerError(message);
}

void remove_quietly(const fs::path& path) {
    try {
        remove_tree(path);
    } catch (const std::exception&) {
        // What failed before is the failure to report; the work folder is
        // cleared by a later run.
    }
}

void remove_work_folder_if_empty(const fs::path& target) {
    const fs::path work = work_folder(target);
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(work, error))) {
        fs::remove(work, error);  // only an empty folder goes
    }
}

// Moves `from` to `to` in one rename, trying again for a few seconds while
// something holds a file in it. Fails as a held file when that is the reason.
void rename_patiently(const fs::path& from, const fs::path& to) {
    const auto deadline = std::chrono::steady_clock::now() + HOLD_PATIENCE;
    while (true) {
        try {
            platform::rename_entry(from, to);
            return;
        } catch (const fs::filesystem_error& error) {
            if (!platform::is_transient_hold(error.code())) {
                throw;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                if (const auto entry = platform::find_held_entry(from)) {
                    throw_held(*entry);
                }
                throw;
            }
        }
        std::this_thread::sleep_for(HOLD_POLL);
    }
}

}  // namespace

void wait_until_released(const fs::path& plugin_dir) {
    if (!fs::is_directory(fs::symlink_status(plugin_dir))) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + HOLD_PATIENCE;
    while (const auto entry = platform::find_held_entry(plugin_dir)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw_held(*entry);
        }
        std::this_thread::sleep_for(HOLD_POLL);
    }
}

fs::path staging_path(const fs::path& target) {
    const fs::path work = work_folder(target);
    fs::create_directory(work);
    return work / path_from_utf8("new-" + text::random_base36(10));
}

fs::path stage(const fs::path& target, const std::function<void(const fs::path&)>& fill) {
    const fs::path staged = staging_path(target);
    try {
        fill(staged);
    } catch (...) {
        remove_quietly(staged);  // the fill's own failure is the one to report
        remove_work_folder_if_empty(target);
        throw;
    }
    return staged;
}

FolderSwap swap_folder(const fs::path& target, const fs::path& plugin_dir,
                       const std::optional<fs::path>& staged,
                       const std::function<void(const fs::path&)>& check_staged) {
    std::optional<fs::path> aside;
    try {
        if (staged) {
            // The new folder is on disk, every file and entry of it, before
            // it takes the old one's place (and before init.py, written after
            // this, registers it).
            if (platform::is_link(*staged)) {
                platform::flush_folder(staged->parent_path());
            } else {
                platform::flush_tree(*staged);
            }
            if (check_staged) {
                check_staged(*staged);
            }
        }
        if (platform::is_link(plugin_dir)) {
            remove_tree(plugin_dir);  // refuses, naming the link
        }
        if (something_at(plugin_dir)) {
            fs::create_directory(work_folder(target));
            aside = work_folder(target) / path_from_utf8("old-" + text::random_base36(10));
            rename_patiently(plugin_dir, *aside);
        }
    } catch (...) {
        if (staged) {
            remove_quietly(*staged);
        }
        remove_work_folder_if_empty(target);
        throw;
    }
    if (staged) {
        try {
            platform::rename_entry(*staged, plugin_dir);
        } catch (...) {
            if (aside) {
                // Back where it was: the folder came from there a moment ago.
                std::error_code ignored;
                fs::rename(*aside, plugin_dir, ignored);
            }
            remove_quietly(*staged);
            remove_work_folder_if_empty(target);
            throw;
        }
    }
    // The renames themselves, before init.py says anything about them.
    platform::flush_folder(target);
    FolderSwap swap;
    if (aside) {
        try {
            remove_tree(*aside);
        } catch (const std::exception&) {
            swap.leftover = aside;
        }
    }
    remove_work_folder_if_empty(target);
    return swap;
}

std::string leftover_note(const FolderSwap& swap) {
    if (!swap.leftover) {
        return {};
    }
    return "旧插件目录中仍有文件被其他程序占用，未能删除，已移到：" + display_path(*swap.leftover) +
           "（下次运行安装器时会再删除）";
}

void clear_work_folder(const fs::path& target) {
    const fs::path work = work_folder(target);
    if (!fs::is_directory(fs::symlink_status(work))) {
        return;
    }
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(work, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        remove_quietly(entry);
    }
    remove_work_folder_if_empty(target);
}

}  // namespace twk
