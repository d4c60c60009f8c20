// The two operations both front ends call.
#include "core/operations.h"

#include "core/archive/extraction.h"
#include "core/archive/inspection.h"
#include "core/archive/plugin_name.h"
#include "core/constants.h"
#include "core/files/backup.h"
#include "core/files/file_hash.h"
#include "core/files/folder_swap.h"
#include "core/files/install_record.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/target_lock.h"
#include "core/files/tree_copy.h"
#include "core/files/tree_removal.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/operation_checks.h"

#include <algorithm>
#include <future>
#include <new>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Runs an operation and hands its failure on in words a person can act on:
// a tree copy that failed for thousands of paths shows the first one and the
// count, and running out of memory says so rather than "std::bad_alloc".
template <class Operation>
auto reported(const Operation& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const TreeCopyError& error) {
        throw error.summarized();
    } catch (const std::bad_alloc&) {
        throw InstallerError("内存不足，操作没有完成。");
    }
}

// The current folder when empty, as everywhere else.
bool folder_exists(const fs::path& target) {
    std::error_code ignored;
    return fs::exists(target.empty() ? fs::path(".") : target, ignored);
}

void add_notes(std::string& message, const Backup& backup, const FolderSwap& swap) {
    for (const std::string& note : {backup_note(backup), leftover_note(swap)}) {
        if (!note.empty()) {
            message += "\n" + note;
        }
    }
}

InstallResult install(const fs::path& zip_path, const std::optional<fs::path>& nuke_dir,
                      const ProgressCallback& progress) {
    // Unpacking is most of the work.
    ProgressReporter reporter(progress, {{OperationPhase::checking_archive, 5},
                                         {OperationPhase::backup, 15},
                                         {OperationPhase::unpacking, 75},
                                         {OperationPhase::writing_init_py, 5}});
    reporter.enter(OperationPhase::checking_archive);
    // Inspection first: a bad archive leaves the target folder untouched.
    ArchiveInspection inspection = inspect_archive(zip_path);
    const std::string& name = inspection.result.package_dir_name;
    const fs::path target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    check_backup_paths(target, inspection.plugin_paths);
    // A record per entry, not needed while the archive is unpacked.
    std::vector<text::RelativePath>().swap(inspection.plugin_paths);

    const bool target_created = !folder_exists(target);
    ensure_directory(target);
    const platform::FolderLock lock = lock_target(target);
    clear_work_folder(target);
    const fs::path init_py = target / "init.py";
    check_init_file(init_py);
    // Seen under the lock: another run's changes are already on disk.
    const FolderChange plugin_change = install_folder_change(target, name);
    // A plug-in folder in use fails here, before the backup, with nothing changed.
    wait_until_released(plugin_dir_path(target, name));
    // The archive is hashed for the manifest while the backup is copied and the
    // archive unpacked (on a thread of its own unless it is small); the
    // manifest is written once
    // the archive is unpacked, before the plug-in folder is replaced (and, when
    // the unpacking fails, all the same: the backup is complete).
    std::future<std::string> archive_digest = file_sha256_beside(inspection.result.zip_path);
    const auto digest = [&]() -> std::optional<std::string> {
        try {
            return archive_digest.get();
        } catch (const std::exception&) {
            return std::nullopt;  // the manifest says it could not be read
        }
    };
    reporter.enter(OperationPhase::backup);
    std::optional<PendingBackup> pending;
    try {
        pending = begin_recorded_backup(
            target, name, {"install", inspection.result.zip_path, std::nullopt, true});
    } catch (...) {
        digest();
        throw;
    }
    std::optional<RecordedBackup> committed;
    bool commit_tried = false;
    const auto commit = [&] {
        commit_tried = true;
        committed = commit_backup(std::move(*pending), digest());
    };
    PlacedPlugin placed;
    try {
        // The unpacking tells its own start, with the totals.
        placed = extract_plugin_directory(inspection.result.zip_path, name, target,
                                          inspection.folder_in_archive, reporter.unpack_callback(),
                                          commit);
    } catch (...) {
        if (!commit_tried) {
            try {
                commit();
            } catch (const std::exception&) {
                // The unpacking's failure is the one to tell.
            }
        }
        throw;
    }
    const Backup& backup = committed->backup;
    const fs::path& plugin_dir = placed.plugin_dir;
    // What --verify compares the folder with later; before init.py, which
    // makes Nuke load the folder.
    write_install_record(backup.folder / path_from_utf8(INSTALL_RECORD_NAME), placed.record);
    reporter.enter(OperationPhase::writing_init_py);
    const InitChange init_change = upsert_init_py(init_py, name);

    std::string message = "安装完成。";
    message += "\n插件目录：" + display_path(plugin_dir);
    message += "\ninit.py：" + display_path(init_py);
    message += "\n备份目录：" + display_path(backup.folder);
    add_notes(message, backup, placed.swap);
    reporter.finish();
    return {plugin_dir,
            init_py,
            backup.folder,
            name,
            inspection.result.zip_path,
            std::move(message),
            committed->id,
            target_created,
            plugin_change,
            init_change};
}

UninstallResult uninstall(const std::optional<fs::path>& nuke_dir,
                          const std::optional<std::string>& package_dir_name,
                          const ProgressCallback& progress) {
    ProgressReporter reporter(progress, {{OperationPhase::backup, 45},
                                         {OperationPhase::removing_plugin, 45},
                                         {OperationPhase::writing_init_py, 10}});
    const fs::path target = nuke_dir ? *nuke_dir : get_default_nuke_dir();
    const bool target_created = !folder_exists(target);
    ensure_directory(target);
    const platform::FolderLock lock = lock_target(target);
    clear_work_folder(target);

    // Settled before anything changes: the block it may come from goes last.
    std::string name = package_dir_name && !package_dir_name->empty()
                           ? *package_dir_name
                           : infer_installed_plugin_name(target, DEFAULT_PLUGIN_NAME);
    name = normalize_plugin_dir_name(name);
    if (name.empty()) {
        name = DEFAULT_PLUGIN_NAME;
    }

    const fs::path init_py = target / "init.py";
    check_init_file(init_py);
    check_plugin_dir_name(name);
    const std::string paths_note = registered_paths_note(init_py, name);
    const fs::path plugin_dir = plugin_dir_path(target, name);
    const FolderChange plugin_change = uninstall_folder_change(target, name);
    wait_until_released(plugin_dir);
    reporter.enter(OperationPhase::backup);
    const RecordedBackup recorded =
        create_recorded_backup(target, name, {"uninstall", std::nullopt, std::nullopt, false});
    const Backup& backup = recorded.backup;
    reporter.enter(OperationPhase::removing_plugin);
    FolderSwap swap;
    if (plugin_change == FolderChange::removed) {
        swap = swap_folder(target, removable_plugin_dir(target, name), std::nullopt);
    }
    reporter.enter(OperationPhase::writing_init_py);
    const InitChange init_change = remove_init_block(init_py, name);

    std::string message = "卸载完成。";
    message += "\n插件目录已移除：" + display_path(plugin_dir);
    message += "\ninit.py 已清理安装器注册块：" + display_path(init_py);
    message += "\n备份目录：" + display_path(backup.folder);
    if (!paths_note.empty()) {
        message += "\n" + paths_note;
    }
    add_notes(message, backup, swap);
    reporter.finish();
    return {plugin_dir,  init_py,        backup.folder, name,       std::move(message),
            recorded.id, target_created, plugin_change, init_change};
}

}  // namespace

InstallResult install_from_zip(const fs::path& zip_path, const std::optional<fs::path>& nuke_dir,
                               const ProgressCallback& progress) {
    return reported([&] { return install(zip_path, nuke_dir, progress); });
}

UninstallResult uninstall_plugin(const std::optional<fs::path>& nuke_dir,
                                 const std::optional<std::string>& package_dir_name,
                                 const ProgressCallback& progress) {
    return reported([&] { return uninstall(nuke_dir, package_dir_name, progress); });
}

}  // namespace twk
