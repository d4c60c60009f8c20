// What the buttons do: choosers, install and uninstall through the engine,
// and the archive found beside the executable at start-up.
#include "app/window/installer_app.h"
#include "app/window/window_texts.h"
#include "core/archive/candidates.h"
#include "core/archive/inspection.h"
#include "core/constants.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operations.h"
#include "core/platform/user_home.h"
#include "core/restore.h"
#include "core/text/unicode_text.h"

#include <QByteArray>
#include <QStringList>

#include <exception>
#include <memory>
#include <string>
#include <tuple>

namespace twk::app {

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// The same white-space set that the engine trims.
std::string trimmed_utf8(const QString& text) {
    // The bytes stay in a local because the view points into them; the returned string is a copy
    // that outlives them.
    const QByteArray utf8 = text.toUtf8();
    return std::string(text::trim_white_space(std::string_view(utf8.constData(), utf8.size())));
}

// A window text as the path it names: trimmed, "." when nothing is left, a
// leading "~" expanded. Never made absolute: relative texts follow the
// process's working folder.
fs::path path_from_text(const QString& text) {
    const std::string trimmed = trimmed_utf8(text);
    if (trimmed.empty()) {
        return fs::path(".");
    }
    return path_from_utf8(expand_user_path(trimmed));
}

// The archive and target paths of the two texts; throws InstallerError when
// the archive text is empty.
std::pair<fs::path, fs::path> install_paths(const QString& zip_text, const QString& target_text) {
    fs::path zip_path = path_from_text(zip_text);
    fs::path target_path = path_from_text(target_text);
    // The check looks at the text, not at zip_path: blank input such as "  " trims to nothing and
    // has already become ".", so the path is not empty.
    if (trimmed_utf8(zip_text).empty()) {
        throw InstallerError(MISSING_ZIP_TEXT.toString().toStdString());
    }
    return {std::move(zip_path), std::move(target_path)};
}

// The plug-in folder named by the archive of `zip_text`, else
// DEFAULT_PLUGIN_NAME; never throws.
QString uninstall_package_name(const QString& zip_text) {
    // Without this guard a blank text would be inspected as the path ".".
    if (!trimmed_utf8(zip_text).empty()) {
        try {
            const ZipInspectionResult inspection = inspect_plugin_zip(path_from_text(zip_text));
            if (!inspection.package_dir_name.empty()) {
                return from_utf8(inspection.package_dir_name);
            }
        } catch (const std::exception&) {
            // Uninstalling needs no archive: an unusable one just gives no name.
        }
    }
    // Reached in three cases: the text is blank, the archive could not be inspected, or the
    // inspection found no folder name.
    return from_utf8(DEFAULT_PLUGIN_NAME);
}

QString uninstall_question_text(const QString& package_dir_name) {
    const QStringList lines{
        u"将从目标 .nuke 目录中卸载插件："_s + package_dir_name,
        QString(),
        u"本次操作会："_s,
        u"1. 删除该插件目录"_s,
        u"2. 清理安装程序写入到 init.py 的对应注册块"_s,
        u"3. 自动备份当前插件目录与 init.py"_s,
        QString(),
        u"不会影响其他已安装插件。"_s,
        QString(),
        u"是否继续？"_s,
    };
    return lines.join(u'\n');
}

QString uninstall_done_text(const UninstallResult& result) {
    const QStringList lines{
        from_utf8(result.package_dir_name) + u" 卸载完成。"_s,
        QString(),
        u"插件目录："_s + from_utf8(display_path(result.plugin_dir)),
        u"init.py 清理结果："_s + from_utf8(display_path(result.init_py)),
        u"备份目录："_s + from_utf8(display_path(result.backup_dir)),
        QString(),
        u"如需恢复，可从备份目录中手动找回对应文件。"_s,
    };
    return lines.join(u'\n');
}

QString undo_question_text(const fs::path& backup_dir) {
    const QStringList lines{
        u"将把目标 .nuke 目录恢复到本次操作之前的状态："_s,
        QString(),
        u"备份目录："_s + from_utf8(display_path(backup_dir)),
        QString(),
        u"恢复前会自动备份当前插件目录与 init.py，"_s,
        u"撤销本身也可以再从备份中恢复。"_s,
        QString(),
        u"是否继续？"_s,
    };
    return lines.join(u'\n');
}

// The backup folder listed here comes from the restore's own result; the one named in the question
// before it belonged to the operation being undone.
QString undo_done_text(const RestoreResult& result) {
    const QStringList lines{
        u"已撤销本次操作，插件目录与 init.py 已恢复到操作之前的状态。"_s,
        QString(),
        u"插件目录："_s + from_utf8(display_path(result.plugin_dir)),
        u"init.py："_s + from_utf8(display_path(result.init_py)),
        u"撤销前的备份目录："_s + from_utf8(display_path(result.backup_dir)),
        QString(),
        RESTART_NUKE_TEXT.toString(),
    };
    return lines.join(u'\n');
}

}  // namespace

void InstallerApp::choose_archive_beside_program() {
    if (!environment_.app_base_dir) {
        return;
    }
    const std::vector<fs::path> candidates =
        find_candidate_zip_files(path_from_utf8(environment_.app_base_dir().toStdString()));
    // With several candidates the first in the returned order wins; with none the archive text
    // stays as it was.
    if (!candidates.empty()) {
        zip_text.set(from_utf8(display_path(candidates.front())));
    }
}

void InstallerApp::select_zip() {
    // The order counts: the ZIP filter comes first, so it is the one in force when the chooser
    // opens.
    const QList<FileFilter> filters{
        {ZIP_FILTER_NAME.toString(), ZIP_FILTER_PATTERN.toString()},
        {ALL_FILES_FILTER_NAME.toString(), ALL_FILES_FILTER_PATTERN.toString()},
    };
    const QString chosen = dialogs().open_file(SELECT_ZIP_TITLE.toString(), filters);
    // A cancelled chooser gives an empty string, which must not wipe out a path already entered.
    if (!chosen.isEmpty()) {
        zip_text.set(chosen);
    }
}

void InstallerApp::select_target_dir() {
    const QString chosen = dialogs().choose_folder(SELECT_TARGET_TITLE.toString());
    if (!chosen.isEmpty()) {
        target_text.set(chosen);
    }
}

// The texts are turned into paths on the window's thread before any work starts, so a missing
// archive is reported at once and the worker never touches the widgets' texts.
void InstallerApp::install() {
    fs::path zip_path;
    fs::path target_path;
    try {
        std::tie(zip_path, target_path) = install_paths(zip_text.get(), target_text.get());
    } catch (const std::exception&) {
        dialogs().error(INSTALL_FAILED_TITLE.toString(), failure_text(std::current_exception()));
        return;
    }
    // Shared by both callbacks: the worker fills it, and the end callback reads it only after the
    // worker has ended, so no lock is needed.
    auto result = std::make_shared<InstallResult>();
    run_in_background(
        from_utf8(phase_text(OperationPhase::checking_archive)),
        [zip_path, target_path, result](const ProgressCallback& progress) {
            // A bad archive stops here, before the engine creates anything.
            inspect_plugin_zip(zip_path);
            *result = install_from_zip(zip_path, target_path, progress);
        },
        [this, result, target_path](std::exception_ptr failure) {
            // stay_open_after() has to come first, since it is what shows the failure. It gives
            // false when the window is closing; after a shown failure it may give true, and the
            // second test then stops. Only a success in a window that stays open goes on.
            if (!stay_open_after(INSTALL_FAILED_TITLE.toString(), failure) || failure) {
                return;
            }
            // The undo gets the target_path captured at the start, so it works on the folder that
            // was installed to even if the text has changed since.
            offer_undo(INSTALL_DONE_TITLE.toString(),
                       from_utf8(result->message) + u"\n\n"_s + RESTART_NUKE_TEXT.toString(),
                       target_path, result->backup_id, result->backup_dir);
        });
}

// Two background runs with a question between them: the first only finds the plug-in's name, the
// second removes it. The second can start from inside the first one's end callback because
// EngineTask is already idle again when it makes that call.
void InstallerApp::uninstall() {
    // The archive names the plug-in; reading it may take a while too.
    auto name = std::make_shared<QString>();
    // The archive text is copied into the lambda here, on the window's thread; the worker sees
    // only that copy.
    run_in_background(
        from_utf8(phase_text(OperationPhase::checking_archive)),
        [name, zip = zip_text.get()](const ProgressCallback&) {
            *name = uninstall_package_name(zip);
        },
        [this, name](std::exception_ptr failure) {
            // If the user asked to close while the archive was being read, this returns before the
            // question is put, and nothing is uninstalled.
            if (!stay_open_after(UNINSTALL_FAILED_TITLE.toString(), failure) || failure) {
                return;
            }
            // uninstall_plugin() has not been called yet, so answering no simply ends the action.
            if (!dialogs().ask_yes_no(CONFIRM_UNINSTALL_TITLE.toString(),
                                      uninstall_question_text(*name))) {
                return;
            }
            // Read only now: the user may have edited it while the question was open.
            const fs::path target_path = path_from_text(target_text.get());
            auto result = std::make_shared<UninstallResult>();
            // The package name is the one shown in the question, so what the user confirmed is
            // what gets removed, whatever the archive text says by now.
            run_in_background(
                from_utf8(phase_text(OperationPhase::backup)),
                [target_path, package = name->toStdString(),
                 result](const ProgressCallback& progress) {
                    *result = uninstall_plugin(target_path, package, progress);
                },
                [this, target_path, result](std::exception_ptr uninstall_failure) {
                    if (!stay_open_after(UNINSTALL_FAILED_TITLE.toString(), uninstall_failure) ||
                        uninstall_failure) {
                        return;
                    }
                    // Target and backup come from this run, which lets the undo find the matching
                    // backup without reading the window again.
                    offer_undo(UNINSTALL_DONE_TITLE.toString(), uninstall_done_text(*result),
                               target_path, result->backup_id, result->backup_dir);
                });
        });
}

// The common end of a successful install and uninstall. Closing the box or pressing its default
// button keeps the result; only the extra button leads on to undo(), which asks once more.
void InstallerApp::offer_undo(const QString& title, const QString& text, const fs::path& target,
                              const std::string& backup_id, const fs::path& backup_dir) {
    if (dialogs().info_offering(title, text, UNDO_BUTTON_TEXT.toString())) {
        undo(target, backup_id, backup_dir);
    }
}

void InstallerApp::undo(const fs::path& target, const std::string& backup_id,
                        const fs::path& backup_dir) {
    if (!dialogs().ask_yes_no(CONFIRM_UNDO_TITLE.toString(), undo_question_text(backup_dir))) {
        return;
    }
    // The worker's lambda copies target and backup_id: the references belong to the finished
    // operation's callback, which may be gone while the restore still runs.
    auto result = std::make_shared<RestoreResult>();
    // The restore is found by backup_id; backup_dir serves only the question's text. The progress
    // callback goes unused, so the label keeps this first phase text throughout.
    run_in_background(
        RESTORE_PHASE_TEXT.toString(),
        [target, backup_id, result](const ProgressCallback&) {
            *result = restore_backup(target, backup_id);
        },
        [this, result](std::exception_ptr failure) {
            if (!stay_open_after(UNDO_FAILED_TITLE.toString(), failure) || failure) {
                return;
            }
            // A plain box without an undo button, so the chain of operations ends here; the text
            // names the backup folder for going back by hand.
            dialogs().info(UNDO_DONE_TITLE.toString(), undo_done_text(*result));
        });
}

}  // namespace twk::app
