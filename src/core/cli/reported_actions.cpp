/*
 * Carries out status, install, uninstall or restore and returns the text to print, as JSON or as
 * the plain message. Each of the last three resolves its target, calls either the plan function
 * (dry run) or the operation itself, puts the common fields together in report_of and then adds
 * its own. A plan already describes its backup; after a real run the details are read back from
 * the manifest in the new backup folder. Errors of plans and operations go to the caller.
 */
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

ReportedBackup planned(const PlannedBackup& backup) {
    return {backup.backup_dir, backup.id, backup.init_py_copy, backup.plugin_dir_copied};
}

// The backup an operation has just made, a folder of its own. The operation
// is finished whatever this finds: a manifest that cannot be read back leaves
// its details out of the report, and the run ends as it would without --json.
ReportedBackup made(const fs::path& backup_dir, std::optional<BackupManifest>* manifest = nullptr) {
    // The id is the folder's own name. The last two fields start as "no copy" and keep those
    // values if the manifest cannot be read, so in the report they do not prove that nothing was
    // copied.
    ReportedBackup backup{backup_dir, path_to_utf8(backup_dir.filename()), std::nullopt, false};
    try {
        // Read into a local first: a failure here leaves both the report's fields and the caller's
        // manifest untouched, never half filled.
        const BackupManifest read = read_manifest(backup_dir / path_from_utf8(MANIFEST_FILE_NAME));
        backup.init_py_copy = read.init_py_copy;
        backup.plugin_dir_copied = read.plugin_dir_existed;
        // Only set after a successful read, so the caller can take an empty manifest to mean that
        // the details are unknown.
        if (manifest != nullptr) {
            *manifest = read;
        }
    } catch (const InstallerError&) {
        // Left out, as said above.
    }
    return backup;
}

// What an operation changes: told by the dry run's plan, or by the run
// itself from what it found while it held the target.
struct Changes {
    std::optional<std::string> target;
    std::optional<std::string> plugin_dir;
    std::optional<std::string> init_py;
};

// Plans and results carry the same three facts, so a dry run and the real run name their changes
// in the same words.
Changes planned_changes(bool target_created, FolderChange plugin, InitChange init) {
    return {target_created ? "created" : "exists", std::string(change_name(plugin)),
            std::string(change_name(init))};
}

// The fields every report has, from a plan and from a result alike.
ActionReport report_of(const CliArgs& args, std::string action, const fs::path& target,
                       std::string plugin_name, const fs::path& plugin_dir, const fs::path& init_py,
                       const Changes& changes, std::string message) {
    // The archive, its hash, both backups and the space checks stay at their empty defaults; the
    // callers set those that apply to their action, and the rest come out as null or [].
    ActionReport report;
    report.action = std::move(action);
    report.dry_run = args.dry_run;
    report.target = target;
    report.plugin_name = std::move(plugin_name);
    report.plugin_dir = plugin_dir;
    report.init_py = init_py;
    report.target_change = changes.target;
    report.plugin_dir_change = changes.plugin_dir;
    report.init_py_change = changes.init_py;
    report.message = std::move(message);
    return report;
}

// Without --json only the message is shown, so whatever the callers add to the report besides it
// has no effect on the text.
std::string finished(const CliArgs& args, const ActionReport& report) {
    return args.json ? action_report_json(report) : report.message;
}

std::string install_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    // Resolved before the dry-run test, so a missing archive fails a dry run just as it fails a
    // real one.
    const fs::path archive = cli_archive(args);
    if (args.dry_run) {
        const InstallPlan plan = plan_install(archive, target);
        ActionReport report =
            report_of(args, "install", plan.target, plan.inspection.package_dir_name,
                      plan.plugin_dir, plan.init_py,
                      planned_changes(plan.target_created, plan.plugin_change, plan.init_change),
                      plan.message);
        report.archive = plan.inspection.zip_path;
        report.archive_sha256 = plan.archive_sha256;
        report.backup = planned(plan.backup);
        // Only plans carry space checks; the report of a real run leaves the list empty.
        report.space = plan.space;
        return finished(args, report);
    }

    const InstallResult result = install_from_zip(archive, target);
    // The result is asked for no target folder of its own here: it is taken as the folder that
    // holds init_py, so /a/b/init.py gives /a/b.
    ActionReport report =
        report_of(args, "install", result.init_py.parent_path(), result.package_dir_name,
                  result.plugin_dir, result.init_py,
                  planned_changes(result.target_created, result.plugin_change, result.init_change),
                  result.message);
    // The hash comes from the manifest just written. If that cannot be read back, the report still
    // names the archive, with a null hash, and the install counts as done.
    std::optional<BackupManifest> manifest;
    report.backup = made(result.backup_dir, &manifest);
    report.archive = result.zip_path;
    report.archive_sha256 = manifest ? manifest->archive_sha256 : std::nullopt;
    return finished(args, report);
}

std::string uninstall_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    if (args.dry_run) {
        const UninstallPlan plan = plan_uninstall(target, args.plugin);
        ActionReport report = report_of(
            args, "uninstall", plan.target, plan.package_dir_name, plan.plugin_dir, plan.init_py,
            planned_changes(plan.target_created, plan.plugin_change, plan.init_change),
            plan.message);
        report.backup = planned(plan.backup);
        report.space = plan.space;
        return finished(args, report);
    }

    const UninstallResult result = uninstall_plugin(target, args.plugin);
    ActionReport report =
        report_of(args, "uninstall", result.init_py.parent_path(), result.package_dir_name,
                  result.plugin_dir, result.init_py,
                  planned_changes(result.target_created, result.plugin_change, result.init_change),
                  result.message);
    // No manifest is asked for: an uninstall has no archive whose hash would be needed.
    report.backup = made(result.backup_dir);
    return finished(args, report);
}

// An absent manifest leaves the operation empty, which the JSON report shows as "manifest": false.
RestoredBackup restored(const BackupEntry& entry, const std::optional<BackupManifest>& manifest) {
    return {entry.folder, entry.id,
            manifest ? std::optional<std::string>(manifest->operation) : std::nullopt};
}

std::string restore_report(const CliArgs& args) {
    const std::optional<fs::path> target = cli_target(args);
    if (args.dry_run) {
        const RestorePlan plan = plan_restore(target, args.backup);
        // A restore passes false for the created target, so its target change reads "exists" in
        // both branches.
        ActionReport report = report_of(
            args, "restore", plan.target, plan.package_dir_name, plan.plugin_dir, plan.init_py,
            planned_changes(false, plan.plugin_change, plan.init_change), plan.message);
        report.backup = planned(plan.backup);
        report.restored = restored(plan.source, plan.manifest);
        // A restore plan holds a single space check, wrapped here into the list that the report
        // expects.
        report.space = {plan.space};
        return finished(args, report);
    }

    const RestoreResult result = restore_backup(target, args.backup);
    ActionReport report = report_of(
        args, "restore", result.target, result.package_dir_name, result.plugin_dir, result.init_py,
        planned_changes(false, result.plugin_change, result.init_change), result.message);
    // Two different backups: this one was made by the restore itself, the one below is the one it
    // put back.
    report.backup = made(result.backup_dir);
    report.restored = restored(result.restored, result.manifest);
    return finished(args, report);
}

}  // namespace

// Restore is the fall-through, not a tested case: any action other than the three named here would
// start one. Callers must therefore deal with "gui" and "verify" first, as run_parsed does.
std::string run_reported_action(const CliArgs& args) {
    if (args.action == "status") {
        // Status is answered before --dry-run is looked at, so that option makes no difference to
        // it.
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
