#pragma once

#include "core/files/backup_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The time-stamped backup made before every install, uninstall and restore.
namespace twk {

// The folder in the target that holds every backup.
inline constexpr std::string_view BACKUP_FOLDER_NAME = ".twk_installer_backups";

// The copy of init.py in a backup folder.
inline constexpr std::string_view INIT_PY_COPY_NAME = "init.py.bak";

struct Backup {
    std::filesystem::path folder;
    // Pipes, devices and sockets in the plug-in folder, which no backup can
    // hold: left out, and told in the operation's message.
    std::vector<std::filesystem::path> skipped;
    // What it saved: the copy of init.py, nothing when there was none, and
    // whether there was a plug-in folder to copy.
    std::optional<std::filesystem::path> init_py_copy;
    bool plugin_dir_copied = false;
};

// Copies the target's init.py and the plug-in folder, where they exist, into
// a new folder of its own, <nuke_dir>/.twk_installer_backups/<timestamp>[.n]/. Links in the plug-in
// folder, and the plug-in folder itself when it is a link, are copied as links.
Backup make_backup(const std::filesystem::path& nuke_dir, std::string_view package_dir_name);

// The same, giving the backup folder.
std::filesystem::path create_backup(const std::filesystem::path& nuke_dir,
                                    std::string_view package_dir_name);

// A line for the operation's message about what the backup left out: the
// count and the first path. Empty when nothing was left out.
std::string backup_note(const Backup& backup);

// The operation a backup is made for, as its manifest records it.
struct BackupOrigin {
    std::string operation;                         // "install", "uninstall" or "restore"
    std::optional<std::filesystem::path> archive;  // an install's archive, hashed
    std::optional<std::string> restored_from;      // the backup id a restore puts back
    bool records_install = false;                  // the install writes its record into the folder
};

struct RecordedBackup {
    Backup backup;
    std::string id;  // restores the state before this operation
};

// make_backup, then a manifest of what was found and saved beside the copies
// (backup_manifest.h). The manifest is written last: one that exists stands
// for a complete backup. An install's archive is hashed first.
RecordedBackup create_recorded_backup(const std::filesystem::path& nuke_dir,
                                      std::string_view package_dir_name,
                                      const BackupOrigin& origin);

// The same in two steps, for an install that hashes its archive while it
// unpacks: the copies and the manifest's text, then, before anything of the
// user's changes, the manifest written with the archive's digest (nothing
// when it could not be read).
struct PendingBackup {
    Backup backup;
    BackupManifest manifest;
};
PendingBackup begin_recorded_backup(const std::filesystem::path& nuke_dir,
                                    std::string_view package_dir_name, const BackupOrigin& origin);
RecordedBackup commit_backup(PendingBackup pending, std::optional<std::string> archive_sha256);

// What the plug-in folder's copy checks before it copies anything (a name that
// is no folder name, something other than a folder or link in its place), with
// the same failures: a dry run runs it too.
void check_plugin_backup(const std::filesystem::path& plugin_dir, const std::filesystem::path& copy,
                         std::string_view package_dir_name);

}  // namespace twk
