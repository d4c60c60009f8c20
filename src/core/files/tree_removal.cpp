// Removing folder trees without ever following a link out of them.
#include "core/files/tree_removal.h"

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
            fs::remove(entry);
        } else {
            fs::remove(entry);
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
        throw fs::filesystem_error("refusing to remove a link as a folder tree", path,
                                   std::make_error_code(std::errc::operation_not_permitted));
    }
    if (fs::is_directory(status)) {
        remove_contents(path);
    }
    fs::remove(path);
}

}  // namespace twk
