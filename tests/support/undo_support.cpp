/*
 * Extends each record from snapshot() with mtime and mode lines, so a plain comparison of two
 * trees also shows changed times or permissions.
 */
#include "undo_support.h"

#include "file_times.h"

namespace twk::test {

namespace fs = std::filesystem;

Tree snapshot_with_times(const fs::path& root) {
    Tree tree = snapshot(root);
    for (auto& [name, record] : tree) {
        const FileStamp stamp = file_stamp(root / fs::path(name), false);
        record += "\nmtime " + std::to_string(stamp.modification_ns) + "\nmode " +
                  std::to_string(stamp.mode);
    }
    return tree;
}

}  // namespace twk::test
