#pragma once

#include "core/files/backup_manifest.h"
#include "core/verify.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is installed in a target folder and which backups it holds, read
// without changing anything.
namespace twk {

struct RegisteredPlugin {
    std::string package_dir_name;  // empty when the block names no folder it can be read from
    std::filesystem::path plugin_dir;
    bool plugin_dir_exists;
    // The folder against its install's record (verify.h); nothing when there
    // is no folder to compare.
    std::optional<InstallState> since_install;
};

struct BackupSummary {
    BackupEntry entry;
    std::optional<BackupManifest> manifest;  // nothing for a backup of an earlier version
    bool manifest_damaged;
    std::uintmax_t size;  // the bytes of the files this entry holds
};

struct TargetStatus {
    std::filesystem::path target;
    bool target_exists;
    std::filesystem::path init_py;
    bool init_py_exists;
    std::vector<RegisteredPlugin> blocks;         // marked blocks, in file order
    std::vector<RegisteredPlugin> legacy_blocks;  // the unmarked form of early installers
    std::vector<BackupSummary> backups;
    std::string message;
};

TargetStatus read_status(const std::optional<std::filesystem::path>& nuke_dir = std::nullopt);

// The plug-in folders that init.py's text registers, marked blocks first, then
// unmarked ones, each name once.
std::vector<std::string> registered_plugin_names(std::string_view init_text);

}  // namespace twk
