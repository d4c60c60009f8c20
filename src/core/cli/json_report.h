#pragma once

#include "core/files/disk_space.h"
#include "core/status.h"
#include "core/verify.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line's report as one JSON object, for scripts: what --json
// prints instead of the text. Paths are UTF-8 strings in display form.
namespace twk {

struct ReportedBackup {
    std::filesystem::path path;
    std::string id;
    std::optional<std::string> init_py_copy;
    bool plugin_dir_copied = false;
};

struct RestoredBackup {
    std::filesystem::path path;
    std::string id;
    std::optional<std::string> operation;  // nothing for a backup of an earlier version
};

// What an install, uninstall or restore did, or, in a dry run, would do.
struct ActionReport {
    std::string action;
    bool dry_run = false;
    std::filesystem::path target;
    std::string plugin_name;
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::optional<std::filesystem::path> archive;
    std::optional<std::string> archive_sha256;
    std::optional<ReportedBackup> backup;
    std::optional<RestoredBackup> restored;
    // "created" or "exists", and the change names of plans.h; nothing when
    // they could not be told beforehand.
    std::optional<std::string> target_change;
    std::optional<std::string> plugin_dir_change;
    std::optional<std::string> init_py_change;
    std::vector<SpaceCheck> space;
    std::string message;
};

std::string action_report_json(const ActionReport& report);
std::string status_report_json(const TargetStatus& status);
// "ok" is false when a plug-in was modified since its install.
std::string verify_report_json(const TargetVerification& verification);

// `action` is nothing when the arguments named none before they failed.
std::string failure_report_json(const std::optional<std::string>& action, bool dry_run,
                                std::string_view error);

}  // namespace twk
