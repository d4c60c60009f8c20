#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The manifest that a backup folder holds for every operation that saved into
// it, and the backups of a target named by the ids that restore them.
namespace twk {

// What one operation found and saved: with it a restore knows that a missing
// copy means "there was none" rather than "not saved".
struct BackupManifest {
    std::string operation;  // "install", "uninstall" or "restore"
    std::string package_dir_name;
    bool init_py_existed = false;
    std::optional<std::string> init_py_copy;  // a file name in the backup folder
    std::optional<std::string> init_py_sha256;
    bool plugin_dir_existed = false;          // its copy is the folder named package_dir_name
    std::optional<std::string> archive_path;  // UTF-8, absolute
    std::optional<std::string> archive_sha256;
    std::optional<std::string> restored_from;  // the id of the backup a restore put back
    // An install's record of the files it put in place (install_record.h), a
    // file name in the backup folder, written once the folder is in place:
    // named but missing, the install did not get that far. Nothing for the
    // other operations and for installs of earlier versions.
    std::optional<std::string> install_record;
    std::string program_name;
    std::string program_version;
    std::string time;  // local time, YYYY-MM-DDTHH:MM:SS
};

std::string manifest_json(const BackupManifest& manifest);

// Fails with InstallerError "备份清单已损坏：<file>" when the text is no
// manifest: not JSON, a field missing or of the wrong kind, or copies named
// outside the backup folder.
BackupManifest parse_manifest(std::string_view json_text, const std::filesystem::path& file);
BackupManifest read_manifest(const std::filesystem::path& file);

// Written beside and renamed into place, so a crash leaves no half manifest.
void write_manifest(const std::filesystem::path& file, const BackupManifest& manifest);

// The manifest's name in the backup folder of the operation it records.
inline constexpr std::string_view MANIFEST_FILE_NAME = "manifest.json";

// Where the next operation's backup goes: <target>/.twk_installer_backups/
// <stamp>, or <stamp>.1, <stamp>.2, ... for the later operations of the same
// second, the first name that no backup has (the ids of an earlier version's
// manifest.<n>.json included).
std::filesystem::path next_backup_folder(const std::filesystem::path& target);
std::filesystem::path next_backup_folder(const std::filesystem::path& target,
                                         std::string_view stamp);

// Creates that folder, one of its own for every operation: never one that
// exists already, whatever runs at the same time.
std::filesystem::path create_backup_folder(const std::filesystem::path& target);

std::string manifest_time_now();

// The operation as messages name it: "安装", "卸载", "恢复".
std::string operation_text(std::string_view operation);

// One operation recorded in a backup folder, or a whole folder that an
// earlier version wrote without a manifest. Earlier versions also kept the
// operations of one second in one folder, as manifest.json, manifest.1.json...
struct BackupEntry {
    std::string id;  // the folder's name, or "<folder name>.<n>" for manifest.<n>.json
    std::filesystem::path folder;
    std::optional<std::filesystem::path> manifest;
};

std::filesystem::path backups_folder(const std::filesystem::path& target);

// Every entry of every folder in the backups folder: folders in the order the
// operations made them (<stamp>, <stamp>.1, <stamp>.2, ..., <stamp>.10), the
// entries of a folder likewise.
std::vector<BackupEntry> list_backup_entries(const std::filesystem::path& target);

// The entries of one backup folder, in the order the operations made them.
std::vector<BackupEntry> backup_folder_entries(const std::filesystem::path& folder);

// A folder's name gives its first entry (the state before the first operation
// of that second); "<folder name>.<n>" the one of manifest.<n>.json. Fails with
// InstallerError "找不到备份：<path>".
BackupEntry find_backup_entry(const std::filesystem::path& target, std::string_view id);

// The last entry of the newest time-stamped folder. Fails with InstallerError
// "目标文件夹中没有备份：<backups folder>".
BackupEntry newest_backup_entry(const std::filesystem::path& target);

}  // namespace twk
