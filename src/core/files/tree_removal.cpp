// Removing folder trees without ever following a link out of them.
#include "core/files/tree_removal.h"

#include "core/files/file_error.h"
#include "core/files/paths.h"
#include "core/platform/platform.h"

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

void remove_contents(const fs::path& folder) {
    // Collected first: removing while listing may skip entries.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    for (const fs::path& entry : entries) {
        if (platform::is_link(entry)) {
            platform::remove_link(entry);
        } else if (fs::is_directory(fs::symlink_status(entry))) {
            remove_contents(entry);
            platform::remove_entry(entry);
        } else {
            platform::remove_entry(entry);
        }
    }
}

}  // namespace

void remove_tree(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (!fs::exists(status)) {
        return;
    }
    if (platform::is_link(path)) {
        // Neither what the link points to, which may be anything of the
        // user's, nor the link, which the user made, is the installer's.
        throw ExplainedFileError(
            "这里是一个链接，安装器不会删除它，也不会删除它指向的内容；"
            "请自行移除这个链接后再试：" +
                display_path(path),
            path, std::make_error_code(std::errc::operation_not_permitted));
    }
    if (fs::is_directory(status)) {
        remove_contents(path);
    }
    platform::remove_entry(path);
}

}  // namespace twk
