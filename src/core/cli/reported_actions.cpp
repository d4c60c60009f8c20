#include "core/cli/reported_actions.h"

#include "core/archive/inspection.h"
#include "core/cli/json_report.h"
#include "core/files/backup_manifest.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/plans.h"
#include "core/restore.h"
#include "core/status.h"

#include <exception>

namespace twk {

namespace fs = std::filesystem;

namespace {

fs::path target_or_default(const std::optional<fs::path>& target) {
    return target ? *target : get_default_nuke_dir();
}

std::string target_change(const fs::path& target) {
    return fs::exists(target.empty() ? fs::path(".") : target) ? "exists" : "created";
}

ReportedBackup planned(const PlannedBackup& backup) {
    return {backup.backup_dir, backup.id, backup.init_py_copy, backup.plugin_dir_copied};
}

// The backup an operation has just made: the last entry of its folder, as
// nothing else writes there meanwhile. The operation is finished whatever
// this finds: a manifest that cannot be read back leaves its details out of
// the report, and the run ends as it would without --json.
ReportedBackup made(const fs::path& backup_dir, std::optional<BackupManifest>* manifest = nullptr) {
    ReportedBackup backup{backup_dir, path_to_utf8(backup_dir.filename()), std::nullopt, false};
    for (const BackupEntry& entry : backup_folder_entries(backup_dir)) {
        if (entry.manifest) {
            BackupManifest read;
            try {
                read = read_manifest(*entry.manifest);
            } catch (const InstallerError&) {
                backup.id = entry.id;
                continue;
            }
            backup.id = entry.id;
            backup.init_py_copy = read.init_py_copy;
            backup.plugin_dir_copied = read.plugin_dir_existed;
            if (manifest != nullptr) {
                *manifest = read;
            }
        }
    }
    return backup;
}

// What the real run is about to change, told from the state before it; left
// open when that state cannot be read (the run itself then fails and says why).
struct Prediction {
    std::optional<std::string> target;
    std::optional<std::string> plugin_dir;
    std::optional<std::string> init_py;
};

std::string install_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    const fs::path archive = cli_archive(args);
    ActionReport report;
    report.action = "install";
    report.dry_run = args.dry_run;
    if (args.dry_run) {
        const InstallPlan plan = plan_install(archive, target);
        report.target = plan.target;
        report.plugin_name = plan.inspection.package_dir_name;
        report.plugin_dir = plan.plugin_dir;
        report.init_py = plan.init_py;
        report.archive = plan.inspection.zip_path;
        report.archive_sha256 = plan.archive_sha256;
        report.backup = planned(plan.backup);
        report.target_change = plan.target_created ? "created" : "exists";
        report.plugin_dir_change = change_name(plan.plugin_change);
        report.init_py_change = change_name(plan.init_change);
        report.space = plan.space;
        report.message = plan.message;
        return args.json ? action_report_json(report) : report.message;
    }

    Prediction prediction;
    try {
        const std::string name = inspect_plugin_zip(archive).package_dir_name;
        const fs::path folder = target_or_default(target);
        prediction = {target_change(folder),
                      std::string(change_name(install_folder_change(folder, name))),
                      std::string(change_name(install_init_change(folder, name)))};
    } catch (const std::exception&) {
        // The install below meets the same failure and reports it.
    }
    const InstallResult result = install_from_zip(archive, target);
    std::optional<BackupManifest> manifest;
    report.target = result.init_py.parent_path();
    report.plugin_name = result.package_dir_name;
    report.plugin_dir = result.plugin_dir;
    report.init_py = result.init_py;
    report.backup = made(result.backup_dir, &manifest);
    report.archive = result.zip_path;
    report.archive_sha256 = manifest ? manifest->archive_sha256 : std::nullopt;
    report.target_change = prediction.target;
    report.plugin_dir_change = prediction.plugin_dir;
    report.init_py_change = prediction.init_py;
    report.message = result.message;
    return action_report_json(report);
}

std::string uninstall_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    ActionReport report;
    report.action = "uninstall";
    report.dry_run = args.dry_run;
    if (args.dry_run) {
        const UninstallPlan plan = plan_uninstall(target);
        report.target = plan.target;
        report.plugin_name = plan.package_dir_name;
        report.plugin_dir = plan.plugin_dir;
        report.init_py = plan.init_py;
        report.backup = planned(plan.backup);
        report.target_change = plan.target_created ? "created" : "exists";
        report.plugin_dir_change = change_name(plan.plugin_change);
        report.init_py_change = change_name(plan.init_change);
        report.space = plan.space;
        report.message = plan.message;
        return args.json ? action_report_json(report) : report.message;
    }

    Prediction prediction;
    try {
        const fs::path folder = target_or_default(target);
        const std::string name = uninstall_name(folder);
        prediction = {target_change(folder),
                      std::string(change_name(uninstall_folder_change(folder, name))),
                      std::string(change_name(uninstall_init_change(folder, name)))};
    } catch (const std::exception&) {
        // The uninstall below meets the same failure and reports it.
    }
    const UninstallResult result = uninstall_plugin(target);
    report.target = result.init_py.parent_path();
    report.plugin_name = result.package_dir_name;
    report.plugin_dir = result.plugin_dir;
    report.init_py = result.init_py;
    report.backup = made(result.backup_dir);
    report.target_change = prediction.target;
    report.plugin_dir_change = prediction.plugin_dir;
    report.init_py_change = prediction.init_py;
    report.message = result.message;
    return action_report_json(report);
}

RestoredBackup restored(const BackupEntry& entry, const std::optional<BackupManifest>& manifest) {
    return {entry.folder, entry.id,
            manifest ? std::optional<std::string>(manifest->operation) : std::nullopt};
}

std::string restore_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    ActionReport report;
    report.action = "restore";
    report.dry_run = args.dry_run;
    if (args.dry_run) {
        const RestorePlan plan = plan_restore(target, args.backup);
        report.target = plan.target;
        report.plugin_name = plan.package_dir_name;
        report.plugin_dir = plan.plugin_dir;
        report.init_py = plan.init_py;
        report.backup = planned(plan.backup);
        report.restored = restored(plan.source, plan.manifest);
        report.target_change = "exists";
        report.plugin_dir_change = change_name(plan.plugin_change);
        report.init_py_change = change_name(plan.init_change);
        report.space = {plan.space};
        report.message = plan.message;
        return args.json ? action_report_json(report) : report.message;
    }

    const RestoreResult result = restore_backup(target, args.backup);
    report.target = result.target;
    report.plugin_name = result.package_dir_name;
    report.plugin_dir = result.plugin_dir;
    report.init_py = result.init_py;
    report.backup = made(result.backup_dir);
    report.restored = restored(result.restored, result.manifest);
    report.target_change = "exists";
    report.plugin_dir_change = change_name(result.plugin_change);
    report.init_py_change = change_name(result.init_change);
    report.message = result.message;
    return args.json ? action_report_json(report) : report.message;
}

}  // namespace

std::string run_reported_action(const CliArgs& args) {
    if (args.action == "status") {
        const TargetStatus status = read_status(cli_target(args));
        return args.json ? status_report_json(status) : status.message;
    }
    if (args.action == "install") {
        return install_report(args);
    }
    if (args.action == "uninstall") {
        return uninstall_report(args);
    }
    return restore_report(args);
}

}  // namespace twk
