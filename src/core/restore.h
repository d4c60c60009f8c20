#pragma once

#include "core/files/backup_manifest.h"
#include "core/files/disk_space.h"
#include "core/plans.h"

#include <filesystem>
#include <optional>
#include <string>

// Putting a target back to the state that one of its backups holds.
namespace twk {

struct RestorePlan {
    std::filesystem::path target;
    BackupEntry source;
    std::optional<BackupManifest> manifest;  // nothing for a backup of an earlier version
    std::string package_dir_name;
    std::filesystem::path plugin_dir;
    FolderChange plugin_change;  // restored, removed or unchanged
    std::optional<std::filesystem::path> plugin_source;
    std::filesystem::path init_py;
    InitChange init_change;  // restored, removed or unchanged
    std::optional<std::filesystem::path> init_source;
    PlannedBackup backup;  // the restore's own, so that it can be undone
    SpaceCheck space;
    std::string message;  // the dry run's report
};

// Every check of a restore, changing nothing. The backup is `backup_id`
// (find_backup_entry), the newest when it is absent or empty. A backup with a
// manifest puts back what its manifest records, whichever plug-in it names.
// Fails with InstallerError for a backup that is missing, damaged (a manifest
// that does not parse, a copy it lists gone or altered) or, for one of an
// earlier version without a manifest, another plug-in's: its folder neither
// registered in init.py nor DEFAULT_PLUGIN_NAME while init.py registers others.
RestorePlan plan_restore(const std::optional<std::filesystem::path>& nuke_dir,
                         const std::optional<std::string>& backup_id);

struct RestoreResult {
    std::filesystem::path target;
    BackupEntry restored;
    std::optional<BackupManifest> manifest;
    std::string package_dir_name;
    std::filesystem::path plugin_dir;
    FolderChange plugin_change;
    std::filesystem::path init_py;
    InitChange init_change;
    std::filesystem::path backup_dir;
    std::string backup_id;
    std::string message;
};

// plan_restore, then a backup of the current state (as every operation makes),
// then the plug-in folder and last init.py put back as the backup records
// them. A backup without a manifest puts back what it holds and leaves the rest.
RestoreResult restore_backup(const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
                             const std::optional<std::string>& backup_id = std::nullopt);

}  // namespace twk
