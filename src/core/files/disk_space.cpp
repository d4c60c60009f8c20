/*
 * Measures what a file or folder tree takes, asks a volume for its free room and words sizes for
 * messages. copy_size walks a tree recursively, rounding each file up through allocated_size and
 * throwing at the first entry it cannot read, while content_size adds plain byte counts and
 * swallows errors. When check_free_space finds too little room, it puts both figures through
 * size_text for its message.
 */
#include "core/files/disk_space.h"

#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

void check_readable(const fs::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The stream gives no reason for a failed open, so errno, zeroed beforehand, supplies it;
        // EACCES stands in when errno is still zero.
        const int error = errno != 0 ? errno : EACCES;
        throw fs::filesystem_error("cannot open file", file,
                                   std::error_code(error, std::generic_category()));
    }
}

// The nearest path at or above `path` that exists.
fs::path existing_part(const fs::path& path) {
    fs::path probe = path.empty() ? fs::path(".") : path;
    // With only /data present, /data/a/b leads to /data/a and then /data. A relative x/y stops at
    // x, which has no parent, and falls back to the current folder.
    while (!fs::exists(probe) && probe.has_relative_path() && probe.has_parent_path() &&
           probe.parent_path() != probe) {
        probe = probe.parent_path();
    }
    return fs::exists(probe) ? probe : fs::path(".");
}

}  // namespace

std::uintmax_t allocated_size(std::uintmax_t bytes) {
    // Integer division rounds up to whole units: 0 stays 0, 1 gives 4096, 4097 gives 8192.
    return (bytes + ALLOCATION_UNIT - 1) / ALLOCATION_UNIT * ALLOCATION_UNIT;
}

std::uintmax_t copy_size(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (!fs::exists(status)) {
        return 0;
    }
    if (platform::is_link(path)) {
        return ALLOCATION_UNIT;  // copied as the link it is, never followed
    }
    if (fs::is_directory(status)) {
        // Starts with the folder's own unit: one holding a 5000-byte file and a link gives 4096 +
        // 8192 + 4096 = 16384.
        std::uintmax_t total = ALLOCATION_UNIT;
        for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
            total += copy_size(entry.path());
        }
        return total;
    }
    if (fs::is_regular_file(status)) {
        check_readable(path);
        return allocated_size(fs::file_size(path));
    }
    return 0;  // pipes, devices and sockets are left out, never opened
}

std::uintmax_t content_size(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error))) {
        const std::uintmax_t size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    std::uintmax_t total = 0;
    // An error while stepping ends the walk, and the total so far is returned.
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code size_error;
        if (it->is_regular_file(size_error)) {
            const std::uintmax_t size = it->file_size(size_error);
            total += size_error ? 0 : size;
        }
    }
    return total;
}

SpaceCheck check_free_space(const fs::path& path, std::uintmax_t required) {
    const fs::space_info info = fs::space(existing_part(path));
    const SpaceCheck check{path, required, info.available};
    if (required > info.available) {
        throw InstallerError("磁盘空间不足：" + display_path(path) + "\n需要约 " +
                             size_text(required) + "，可用 " + size_text(info.available) + "。");
    }
    return check;
}

std::string size_text(std::uintmax_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " 字节";
    }
    constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at TB, so larger values keep growing in that unit; 1536 bytes give "1.5 KB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
    return buffer;
}

}  // namespace twk
