#include "undo_support.h"

#include "core/files/paths.h"
#include "file_times.h"

#include <chrono>
#include <thread>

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

void wait_for_fresh_second() {
    const std::string now = timestamp_string();
    while (timestamp_string() == now) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace twk::test
