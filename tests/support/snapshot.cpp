/*
 * Turns a directory tree into a map sorted by path, so that two states compare with one ==.
 */
#include "snapshot.h"

#include "test_support.h"

namespace twk::test {

namespace fs = std::filesystem;

Tree snapshot(const fs::path& root) {
    Tree tree;
    if (!fs::exists(fs::symlink_status(root))) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        // Tested before is_directory, which follows links and would record a link to a folder as a
        // folder.
        if (it->is_symlink()) {
            tree[name] = "link to " + fs::read_symlink(it->path()).generic_string();
        } else if (it->is_directory()) {
            tree[name] = FOLDER_MARK;
        } else {
            tree[name] = read_bytes(it->path());
        }
    }
    return tree;
}

}  // namespace twk::test
