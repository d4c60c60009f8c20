#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The time-stamped backup made before every install and uninstall.
namespace twk {

// The folder in the target that holds every backup.
inline constexpr std::string_view BACKUP_FOLDER_NAME = ".twk_installer_backups";

struct Backup {
    std::filesystem::path folder;
    // Pipes, devices and sockets in the plug-in folder, which no backup can
    // hold: left out, and told in the operation's message.
    std::vector<std::filesystem::path> skipped;
};

// Copies the target's init.py and the plug-in folder, where they exist, into
// <nuke_dir>/.twk_installer_backups/<timestamp>/. Links in the plug-in folder,
// and the plug-in folder itself when it is a link, are copied as links.
Backup make_backup(const std::filesystem::path& nuke_dir, std::string_view package_dir_name);

// The same, giving the backup folder.
std::filesystem::path create_backup(const std::filesystem::path& nuke_dir,
                                    std::string_view package_dir_name);

// A line for the operation's message about what the backup left out: the
// count and the first path. Empty when nothing was left out.
std::string backup_note(const Backup& backup);

}  // namespace twk
