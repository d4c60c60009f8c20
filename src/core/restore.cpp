// Putting a target back to the state that one of its backups holds.
#include "core/restore.h"

#include "core/archive/plugin_name.h"
#include "core/constants.h"
#include "core/files/backup.h"
#include "core/files/file_bytes.h"
#include "core/files/file_hash.h"
#include "core/files/file_kind.h"
#include "core/files/folder_swap.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/target_lock.h"
#include "core/files/tree_copy.h"
#include "core/files/tree_removal.h"
#include "core/initpy/init_file.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"
#include "core/status.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

bool init_py_exists(const fs::path& init_py) {
    std::error_code error;
    return fs::exists(fs::status(init_py, error));
}

[[noreturn]] void throw_listed_copy_missing(const fs::path& copy) {
    throw InstallerError("备份已损坏，清单中列出的文件不见了：" + display_path(copy));
}

// From the manifest: every copy it lists must be there as it was saved.
void plan_from_manifest(RestorePlan& plan) {
    const BackupManifest& manifest = *plan.manifest;
    if (manifest.init_py_existed) {
        const fs::path copy = plan.source.folder / path_from_utf8(*manifest.init_py_copy);
        if (!fs::is_regular_file(fs::symlink_status(copy))) {
            throw_listed_copy_missing(copy);
        }
        if (file_sha256(copy) != *manifest.init_py_sha256) {
            throw InstallerError("备份已损坏，文件与清单记录的不一致：" + display_path(copy));
        }
        plan.init_source = copy;
        plan.init_change = InitChange::restored;
    } else {
        plan.init_change =
            init_py_exists(plan.init_py) ? InitChange::removed : InitChange::unchanged;
    }

    if (manifest.plugin_dir_existed) {
        // A plug-in folder that was a link was saved as that link.
        const fs::path copy = plan.source.folder / path_from_utf8(manifest.package_dir_name);
        if (!fs::is_directory(fs::symlink_status(copy)) && !platform::is_link(copy)) {
            throw_listed_copy_missing(copy);
        }
        plan.plugin_source = copy;
        plan.plugin_change = FolderChange::restored;
    } else {
        plan.plugin_change =
            something_at(plan.plugin_dir) ? FolderChange::removed : FolderChange::unchanged;
    }
}

// A backup of an earlier version says only what it holds: that is put back,
// the rest stays.
void plan_from_contents(RestorePlan& plan) {
    const fs::path init_copy = plan.source.folder / "init.py.bak";
    if (fs::is_regular_file(fs::symlink_status(init_copy))) {
        plan.init_source = init_copy;
        plan.init_change = InitChange::restored;
    } else {
        plan.init_change = InitChange::unchanged;
    }

    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(plan.source.folder)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            folders.push_back(entry.path());
        }
    }
    if (folders.size() > 1) {
        throw InstallerError("备份中有多个插件目录，无法确定要恢复哪一个：" +
                             display_path(plan.source.folder));
    }
    if (folders.empty()) {
        plan.plugin_change = FolderChange::unchanged;
        return;
    }
    plan.package_dir_name = path_to_utf8(folders.front().filename());
    // Only a name an install could have given is a plug-in folder to put back.
    if (const auto problem =
            plugin_dir_name_problem(plan.package_dir_name, text::NATIVE_PATH_STYLE)) {
        throw InstallerError(*problem + "\n备份目录：" + display_path(plan.source.folder));
    }
    plan.plugin_source = folders.front();
    plan.plugin_change = FolderChange::restored;
}

// A backup with a manifest is the state before one of this program's own
// operations, whichever plug-in it was on: putting it back is what was asked.
// One of an earlier version says nothing of the operation it came before, so
// a copy of another plug-in than the ones init.py registers now may be from
// before they were installed: putting back its init.py would drop them.
void check_same_plugin(const RestorePlan& plan) {
    if (plan.manifest || plan.package_dir_name == DEFAULT_PLUGIN_NAME ||
        !init_py_exists(plan.init_py)) {
        return;
    }
    const std::vector<std::string> registered =
        registered_plugin_names(read_init_file(plan.init_py).text);
    if (registered.empty() || std::find(registered.begin(), registered.end(),
                                        plan.package_dir_name) != registered.end()) {
        return;
    }
    std::string names;
    for (const std::string& name : registered) {
        names += (names.empty() ? "" : "、") + name;
    }
    throw InstallerError("备份属于另一个插件：" + plan.package_dir_name + "\n备份目录：" +
                         display_path(plan.source.folder) + "\n目标文件夹注册的插件：" + names +
                         "\n该备份由早期版本创建，没有清单，无法判断它是哪次操作前的状态；"
                         "恢复它可能让 init.py 丢掉上面这些插件的注册块。如确需恢复，请从备份"
                         "目录中手动取回文件。");
}

std::string state_text(const std::optional<BackupManifest>& manifest) {
    return manifest ? operation_text(manifest->operation) + "前的状态" : "早期版本的备份";
}

// What a dry run says it will do and a restore says it did, line by line.
struct Wording {
    const char* head;
    const char* source;
    const char* folder_restored;
    const char* folder_removed;
    const char* folder_kept;
    const char* init_restored;
    const char* init_removed;
    const char* init_kept;
    const char* backup;
    const char* no_manifest;
};

constexpr Wording PLANNED{
    "恢复演练通过，未做任何更改。",
    "\n将恢复备份 ",
    "\n将恢复插件目录：",
    "\n将移除插件目录：",
    "\n插件目录不变：",
    "\n将恢复 init.py：",
    "\n将删除 init.py：",
    "\ninit.py 不变：",
    "\n将先备份到：",
    "\n该备份由早期版本创建，没有清单：只会恢复其中保存的文件，其余保持不变。",
};

constexpr Wording DONE{
    "恢复完成。",
    "\n已恢复备份 ",
    "\n插件目录已恢复：",
    "\n插件目录已移除：",
    "\n插件目录未改动：",
    "\ninit.py 已恢复：",
    "\ninit.py 已删除：",
    "\ninit.py 未改动：",
    "\n备份目录：",
    "\n该备份由早期版本创建，没有清单：只恢复了其中保存的文件，其余保持不变。",
};

// The lines both messages share; `tail` comes before the note on backups of
// an earlier version.
std::string restore_message(const Wording& words, const RestorePlan& plan,
                            const fs::path& backup_dir, const std::string& tail) {
    std::string message = words.head;
    message += words.source + plan.source.id + "（" + state_text(plan.manifest) + "）：" +
               display_path(plan.source.folder);
    message += "\n插件：" + plan.package_dir_name;
    message += plan.plugin_change == FolderChange::restored  ? words.folder_restored
               : plan.plugin_change == FolderChange::removed ? words.folder_removed
                                                             : words.folder_kept;
    message += display_path(plan.plugin_dir);
    message += plan.init_change == InitChange::restored  ? words.init_restored
               : plan.init_change == InitChange::removed ? words.init_removed
                                                         : words.init_kept;
    message += display_path(plan.init_py);
    message += words.backup + display_path(backup_dir);
    message += tail;
    if (!plan.manifest) {
        message += words.no_manifest;
    }
    return message;
}

std::string dry_run_message(const RestorePlan& plan) {
    return restore_message(PLANNED, plan, plan.backup.backup_dir,
                           "\n所需空间约 " + size_text(plan.space.required) + "，可用 " +
                               size_text(plan.space.available) + "：" +
                               display_path(plan.space.path));
}

std::string result_message(const RestorePlan& plan, const fs::path& backup_dir,
                           const std::string& backup_id, const FolderSwap& swap) {
    std::string message =
        restore_message(DONE, plan, backup_dir, "\n撤销本次恢复：--restore --backup " + backup_id);
    if (const std::string note = leftover_note(swap); !note.empty()) {
        message += "\n" + note;
    }
    return message;
}

// The copy goes into the target's work folder first, so that a copy that
// fails (a full disk) leaves the current folder as it is; then it takes its
// place all or nothing. Links come back as the links the backup kept.
FolderSwap put_back_folder(const fs::path& source, const fs::path& target,
                           std::string_view package_dir_name) {
    const fs::path plugin_dir = removable_plugin_dir(target, package_dir_name);
    const fs::path staging =
        stage(target, [&](const fs::path& staged) { copy_tree_keeping_links(source, staged); });
    const FolderSwap swap = swap_folder(target, plugin_dir, staging);
    if (!platform::is_link(plugin_dir)) {
        try {
            platform::copy_times_and_read_only(source, plugin_dir);
        } catch (const std::exception&) {
            // Folder times and flags are a courtesy; the files are what counts.
        }
    }
    return swap;
}

// Written as every init.py write is (beside, flushed, renamed), then given the
// saved copy's times and read-only flag.
void put_back_file(const fs::path& source, const fs::path& init_py) {
    platform::replace_file_contents(init_py, read_file_bytes(source));
    platform::copy_times_and_read_only(source, init_py);
}

}  // namespace

RestorePlan plan_restore(const std::optional<fs::path>& nuke_dir,
                         const std::optional<std::string>& backup_id) {
    RestorePlan plan{};
    plan.target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    plan.source = backup_id && !backup_id->empty() ? find_backup_entry(plan.target, *backup_id)
                                                   : newest_backup_entry(plan.target);
    if (plan.source.manifest) {
        plan.manifest = read_manifest(*plan.source.manifest);
    }
    plan.package_dir_name =
        plan.manifest ? plan.manifest->package_dir_name : uninstall_name(plan.target);
    plan.init_py = plan.target / "init.py";
    check_init_file(plan.init_py);
    if (plan.manifest) {
        plan.plugin_dir = plugin_dir_path(plan.target, plan.package_dir_name);
        plan_from_manifest(plan);
    } else {
        plan_from_contents(plan);
        plan.plugin_dir = plugin_dir_path(plan.target, plan.package_dir_name);
    }
    check_same_plugin(plan);
    if (plan.plugin_change != FolderChange::unchanged) {
        removable_plugin_dir(plan.target, plan.package_dir_name);
        // A plug-in folder in use fails here, before the backup, with nothing changed.
        wait_until_released(plan.plugin_dir);
    }
    if (plan.init_change != InitChange::unchanged) {
        check_init_py_writable(plan.init_py);
    }

    plan.backup = plan_backup(plan.target, plan.package_dir_name);
    const std::uintmax_t restored_size = (plan.plugin_source ? copy_size(*plan.plugin_source) : 0) +
                                         (plan.init_source ? copy_size(*plan.init_source) : 0);
    plan.space = check_free_space(plan.target, plan.backup.size + restored_size);
    plan.message = dry_run_message(plan);
    return plan;
}

namespace {

RestoreResult restore(const std::optional<fs::path>& nuke_dir,
                      const std::optional<std::string>& backup_id) {
    // One operation at a time on a target. One without a folder has no
    // backups either, and the plan says so.
    const fs::path target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    std::optional<platform::FolderLock> lock;
    if (fs::is_directory(target.empty() ? fs::path(".") : target)) {
        lock.emplace(lock_target(target));
        clear_work_folder(target);
    }
    const RestorePlan plan = plan_restore(target, backup_id);
    const RecordedBackup made = create_recorded_backup(
        plan.target, plan.package_dir_name, {"restore", std::nullopt, plan.source.id, false});

    FolderSwap swap;
    if (plan.plugin_change == FolderChange::restored) {
        swap = put_back_folder(*plan.plugin_source, plan.target, plan.package_dir_name);
    } else if (plan.plugin_change == FolderChange::removed) {
        swap = swap_folder(plan.target, removable_plugin_dir(plan.target, plan.package_dir_name),
                           std::nullopt);
    }
    // init.py last, as in every operation: it is what makes Nuke load the folder.
    if (plan.init_change == InitChange::restored) {
        put_back_file(*plan.init_source, plan.init_py);
    } else if (plan.init_change == InitChange::removed) {
        platform::remove_entry(plan.init_py);
    }

    return {plan.target,
            plan.source,
            plan.manifest,
            plan.package_dir_name,
            plan.plugin_dir,
            plan.plugin_change,
            plan.init_py,
            plan.init_change,
            made.backup.folder,
            made.id,
            result_message(plan, made.backup.folder, made.id, swap)};
}

}  // namespace

RestoreResult restore_backup(const std::optional<fs::path>& nuke_dir,
                             const std::optional<std::string>& backup_id) {
    try {
        return restore(nuke_dir, backup_id);
    } catch (const TreeCopyError& error) {
        // Thousands of failed paths are told in one line, as in the other operations.
        throw error.summarized();
    }
}

}  // namespace twk
