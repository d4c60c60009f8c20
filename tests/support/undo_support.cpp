#include "undo_support.h"

#include "core/files/paths.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace twk::test {

namespace fs = std::filesystem;

Tree snapshot_with_times(const fs::path& root) {
    Tree tree = snapshot(root);
    for (auto& [name, record] : tree) {
        struct stat info {};
        if (::lstat((root / name).c_str(), &info) == 0) {
            record += "\nmtime " + std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec) + "\nmode " +
                      std::to_string(info.st_mode & 07777);
        }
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
