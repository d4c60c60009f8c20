#pragma once

#include "core/plans.h"
#include "core/progress.h"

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
    std::string backup_id;  // restores the state before this install (restore.h)
    // What the install found and changed, seen while it held the target.
    bool target_created = false;
    FolderChange plugin_change = FolderChange::created;
    InitChange init_change = InitChange::created;
};

struct UninstallResult {
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::filesystem::path backup_dir;
    std::string package_dir_name;
    std::string message;
    std::string backup_id;  // restores the state before this uninstall (restore.h)
    // What the uninstall found and changed, seen while it held the target.
    bool target_created = false;
    FolderChange plugin_change = FolderChange::absent;
    InitChange init_change = InitChange::absent;
};

// Inspects the archive, backs up the target, unpacks the plug-in folder into
// it and registers it in the target's init.py. A target folder counts as
// given whenever a path is passed, the empty path too. `progress` hears of
// each phase (checking the archive, backup, unpacking, writing init.py) and,
// while unpacking, of the bytes and files done; last of the finish at 100 %.
InstallResult install_from_zip(const std::filesystem::path& zip_path,
                               const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
                               const ProgressCallback& progress = {});

// Backs up the target, removes the plug-in folder and its registration. A
// name counts as given only when passed and not empty; otherwise it is read
// from the target's init.py. `progress` hears of each phase (backup, removing
// the plug-in folder, writing init.py) and last of the finish at 100 %.
UninstallResult uninstall_plugin(
    const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
    const std::optional<std::string>& package_dir_name = std::nullopt,
    const ProgressCallback& progress = {});

}  // namespace twk
