// Checks the operations make before they change anything, which their dry
// runs make too.
#include "core/operation_checks.h"

#include "core/files/backup.h"
#include "core/files/backup_manifest.h"
#include "core/files/paths.h"
#include "core/initpy/init_file.h"
#include "core/initpy/init_text.h"
#include "core/installer_error.h"
#include "core/text/unicode_text.h"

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

// Later operations of the same second back up into <stamp>.1, <stamp>.2, ...:
// a plug-in that installs leaves room for a number up to .999, so that an
// uninstall or restore right after it is never refused because of the clock.
constexpr std::size_t BACKUP_NUMBER_ROOM = 4;

void check_backup_paths(const fs::path& target, const std::vector<text::RelativePath>& paths) {
    const fs::path backups =
        backups_folder(fs::absolute(target.empty() ? fs::path(".") : target)) / timestamp_string();
    text::PathLimits limits = text::NATIVE_PATH_LIMITS;
    limits.path -= BACKUP_NUMBER_ROOM;
    limits.folder_path -= BACKUP_NUMBER_ROOM;
    const auto too_long =
        text::first_path_too_long(path_to_utf8(backups), paths, text::NATIVE_PATH_STYLE, limits);
    if (!too_long) {
        return;
    }
    const std::string unit =
        text::NATIVE_PATH_STYLE == text::PathStyle::windows ? " 个字符" : " 字节";
    throw_path_too_long(*too_long, "插件中的路径放进备份文件夹后过长：",
                        "（系统上限减去同一秒内后续备份编号所需的 " +
                            std::to_string(BACKUP_NUMBER_ROOM) + unit +
                            "）；请换一个路径更短的目标文件夹，或缩短插件内的路径。");
}

// A block belongs to the name its value ends in, so an uninstall of <name>
// removes blocks that registered another path ("./plugins/Tarnwick" written by
// hand, "./Tarnwick\u3000" by an earlier installer) and the folder
// <target>/<name>; the message says so, as the backup can bring both back.
std::string registered_paths_note(const fs::path& init_py, const std::string& name) {
    std::error_code error;
    if (!fs::is_regular_file(init_py, error)) {
        return {};
    }
    std::string paths;
    for (const std::string& value : registered_values(read_text_best_effort(init_py), name)) {
        if (value != name) {
            paths += (paths.empty() ? "“" : "、“") + text::visible_text(value) + "”";
        }
    }
    if (paths.empty()) {
        return {};
    }
    return "init.py 中登记" + paths + "的注册块按最后一级目录名属于插件目录“" +
           text::visible_text(name) + "”，随之移除。";
}

}  // namespace twk
