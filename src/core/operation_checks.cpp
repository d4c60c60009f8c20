// Checks the operations make before they change anything, which their dry
// runs make too.
#include "core/operation_checks.h"

#include "core/files/backup.h"
#include "core/files/paths.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

// Every path of the plug-in must fit below the backup folder too: a plug-in
// that fits only below the target installs, and then every later backup of it
// fails, so no install or uninstall gets past it. Inspection does not know the
// target, so this is checked here, before anything is written.
void throw_path_too_long(const text::PathTooLong& too_long, std::string_view lead,
                         std::string_view tail) {
    const std::string unit =
        text::NATIVE_PATH_STYLE == text::PathStyle::windows ? " 个字符" : " 字节";
    const std::string counts = "它有 " + std::to_string(too_long.length) + unit +
                               "，超过系统允许的 " + std::to_string(too_long.limit) + unit;
    if (too_long.one_name) {
        throw InstallerError("插件中的名字过长：“" + text::visible_text(too_long.path) + "”。\n" +
                             counts + "。");
    }
    throw InstallerError(std::string(lead) + text::visible_text(too_long.path) + "\n" + counts +
                         std::string(tail));
}

void check_backup_paths(const fs::path& target, const std::vector<text::RelativePath>& paths) {
    const fs::path backups = fs::absolute(target.empty() ? fs::path(".") : target) /
                             path_from_utf8(BACKUP_FOLDER_NAME) / timestamp_string();
    const auto too_long = text::first_path_too_long(
        path_to_utf8(backups), paths, text::NATIVE_PATH_STYLE, text::NATIVE_PATH_LIMITS);
    if (!too_long) {
        return;
    }
    throw_path_too_long(*too_long, "插件中的路径放进备份文件夹后过长：",
                        "；请换一个路径更短的目标文件夹，或缩短插件内的路径。");
}

// An uninstall removes <target>/<name> with the blocks that belong to the
// name. When blocks belong to it but none registers that very folder (their
// values normalize to the name without being it: "./Tarnwick\u3000" from an
// earlier installer, "./plugins/Tarnwick"), the folder of that name is not the
// installed one, so the uninstall stops before it changes anything.
void check_registrations(const fs::path& init_py, const std::string& name) {
    std::error_code error;
    if (!fs::is_regular_file(init_py, error)) {
        return;
    }
    const std::vector<std::string> values = registered_values(read_text_best_effort(init_py), name);
    if (values.empty() || std::find(values.begin(), values.end(), name) != values.end()) {
        return;
    }
    throw InstallerError("init.py 中登记的插件目录“" + text::visible_text(values.front()) +
                         "”不是一个单独的目录名，卸载会删除的“" + text::visible_text(name) +
                         "”不是它。\n为免删错文件夹，卸载已停止，没有改动任何文件。");
}

}  // namespace twk
