#pragma once

#include <filesystem>
#include <string_view>

// The time-stamped backup made before every install and uninstall.
namespace twk {

// Copies the target's init.py and the plug-in folder, where they exist, into
// <nuke_dir>/.twk_installer_backups/<timestamp>/ and returns that folder.
std::filesystem::path create_backup(const std::filesystem::path& nuke_dir,
                                    std::string_view package_dir_name);

}  // namespace twk
