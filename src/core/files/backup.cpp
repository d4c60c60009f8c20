// The time-stamped backup made before every install, uninstall and restore.
#include "core/files/backup.h"

#include "core/archive/plugin_name.h"
#include "core/constants.h"
#include "core/files/backup_manifest.h"
#include "core/files/file_error.h"
#include "core/files/file_hash.h"
#include "core/files/file_kind.h"
#include "core/files/install_record.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/tree_copy.h"
#include "core/platform/platform.h"
#include "core/text/utf8_path.h"

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

bool is_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

// Refuses in the engine's words what the system would only call "File exists"
// or "Not a directory".
void check_plugin_backup(const fs::path& plugin_dir, const fs::path& copy, std::string_view name) {
    if (!is_folder_name(name)) {
        // "", "." or "..": the target folder or its parent, which hold the
        // backup folder itself; their copy would already exist there.
        throw ExplainedFileError(
            "插件目录名“" + display_name(name) +
                "”不是文件夹名，安装器不会备份或删除目标文件夹或其上级文件夹（" +
                std::make_error_code(std::errc::file_exists).message() + "）：" +
                display_path(plugin_dir),
            plugin_dir, std::make_error_code(std::errc::file_exists));
    }
    if (fs::exists(fs::symlink_status(copy))) {
        // Only a plug-in folder named as the backup's own files gets here.
        throw ExplainedFileError("备份文件夹里已有与插件目录“" + display_name(name) +
                                     "”同名的文件，无法备份（" +
                                     std::make_error_code(std::errc::file_exists).message() +
                                     "）：" + display_path(copy),
                                 copy, std::make_error_code(std::errc::file_exists));
    }
    const fs::file_status status = fs::symlink_status(plugin_dir);
    if (!fs::is_directory(status) && !platform::is_link(plugin_dir)) {
        const std::string kind = special_kind_name(status.type()).value_or("文件");
        throw ExplainedFileError("插件目录的位置上是一个" + kind +
                                     "，不是文件夹，安装器不会动它：" + display_path(plugin_dir),
                                 plugin_dir, std::make_error_code(std::errc::not_a_directory));
    }
}

Backup make_backup(const fs::path& nuke_dir, std::string_view package_dir_name) {
    const fs::path plugin_dir = plugin_dir_path(nuke_dir, package_dir_name);
    const fs::path backup_dir = create_backup_folder(nuke_dir);

    Backup backup;
    backup.folder = backup_dir;
    const fs::path init_py = nuke_dir / "init.py";
    if (fs::exists(init_py)) {
        backup.init_py_copy = backup_dir / INIT_PY_COPY_NAME;
        copy_file_with_times(init_py, *backup.init_py_copy);
    }

    // A link counts even when it leads nowhere: it is copied as the link it is.
    if (fs::exists(fs::symlink_status(plugin_dir))) {
        const fs::path copy = backup_dir / path_from_utf8(package_dir_name);
        check_plugin_backup(plugin_dir, copy, package_dir_name);
        backup.skipped = copy_tree_keeping_links(plugin_dir, copy);
        backup.plugin_dir_copied = true;
    }
    return backup;
}

fs::path create_backup(const fs::path& nuke_dir, std::string_view package_dir_name) {
    return make_backup(nuke_dir, package_dir_name).folder;
}

std::string backup_note(const Backup& backup) {
    if (backup.skipped.empty()) {
        return {};
    }
    return "注意：备份略过了 " + std::to_string(backup.skipped.size()) +
           " 个无法备份的特殊文件（命名管道、设备或套接字），例如：" +
           display_path(backup.skipped.front());
}

PendingBackup begin_recorded_backup(const fs::path& nuke_dir, std::string_view package_dir_name,
                                    const BackupOrigin& origin) {
    // The manifest reader holds the name to the same rule.
    check_plugin_dir_name(package_dir_name);
    PendingBackup pending;
    BackupManifest& manifest = pending.manifest;
    manifest.operation = origin.operation;
    manifest.package_dir_name = std::string(package_dir_name);
    if (origin.archive) {
        manifest.archive_path = path_to_utf8(*origin.archive);
    }
    manifest.restored_from = origin.restored_from;
    if (origin.records_install) {
        manifest.install_record = std::string(INSTALL_RECORD_NAME);
    }
    manifest.program_name = std::string(APP_NAME);
    manifest.program_version = std::string(APP_VERSION);

    pending.backup = make_backup(nuke_dir, package_dir_name);
    manifest.init_py_existed = pending.backup.init_py_copy.has_value();
    if (pending.backup.init_py_copy) {
        manifest.init_py_copy = path_to_utf8(pending.backup.init_py_copy->filename());
        manifest.init_py_sha256 = file_sha256(*pending.backup.init_py_copy);
    }
    manifest.plugin_dir_existed = pending.backup.plugin_dir_copied;
    manifest.time = manifest_time_now();
    return pending;
}

RecordedBackup commit_backup(PendingBackup pending, std::optional<std::string> archive_sha256) {
    pending.manifest.archive_sha256 = std::move(archive_sha256);
    // What the manifest vouches for is on disk before the manifest is; the
    // manifest itself is flushed and renamed in, and its folder flushed,
    // before any operation changes the user's files.
    platform::flush_tree(pending.backup.folder);
    write_manifest(pending.backup.folder / path_from_utf8(MANIFEST_FILE_NAME), pending.manifest);
    std::string id = path_to_utf8(pending.backup.folder.filename());
    return {std::move(pending.backup), std::move(id)};
}

RecordedBackup create_recorded_backup(const fs::path& nuke_dir, std::string_view package_dir_name,
                                      const BackupOrigin& origin) {
    // Hashed first: an unreadable archive stops the operation before the backup.
    std::optional<std::string> digest;
    if (origin.archive) {
        digest = file_sha256(*origin.archive);
    }
    return commit_backup(begin_recorded_backup(nuke_dir, package_dir_name, origin),
                         std::move(digest));
}

}  // namespace twk
