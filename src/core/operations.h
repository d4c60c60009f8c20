#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The two operations both front ends call, and what they report. Texts are
// UTF-8; paths are std::filesystem paths. Failures are exceptions:
// InstallerError for the installer's own, std::filesystem::filesystem_error
// and the archive reader's errors for the system's.
namespace twk {

struct InstallResult {
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::filesystem::path backup_dir;
    std::string package_dir_name;
    std::filesystem::path zip_path;
    std::string message;
};

struct UninstallResult {
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::filesystem::path backup_dir;
    std::string package_dir_name;
    std::string message;
};

// Inspects the archive, backs up the target, unpacks the plug-in folder into
// it and registers it in the target's init.py. A target folder counts as
// given whenever a path is passed, the empty path too.
InstallResult install_from_zip(const std::filesystem::path& zip_path,
                               const std::optional<std::filesystem::path>& nuke_dir = std::nullopt);

// Backs up the target, removes the plug-in folder and its registration. A
// name counts as given only when passed and not empty; otherwise it is read
// from the target's init.py.
UninstallResult uninstall_plugin(
    const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
    const std::optional<std::string>& package_dir_name = std::nullopt);

}  // namespace twk
