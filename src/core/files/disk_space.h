#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Room on disk: what copies and unpacked files take, and whether a volume has
// it. Used by the checks of dry runs and restores.
namespace twk {

// Files take whole allocation units; the common size is assumed.
inline constexpr std::uintmax_t ALLOCATION_UNIT = 4096;

std::uintmax_t allocated_size(std::uintmax_t bytes);

// What the backup's copy of the file or folder tree at `path` takes (links
// kept as links, pipes, devices and sockets left out, each folder one unit);
// 0 when nothing is there. Every file is opened for reading and every folder
// listed, as the copy would: one that cannot be fails with the system's error.
std::uintmax_t copy_size(const std::filesystem::path& path);

// The bytes of the files below `path` (or of the file itself), without
// failing: what cannot be read counts nothing.
std::uintmax_t content_size(const std::filesystem::path& path);

struct SpaceCheck {
    std::filesystem::path path;  // the folder the room is needed in
    std::uintmax_t required = 0;
    std::uintmax_t available = 0;
};

// The room available to this user on the volume of `path`, or of its nearest
// existing parent when it does not exist yet. Fails with InstallerError
// "磁盘空间不足：<path>" and the two sizes when `required` is more.
SpaceCheck check_free_space(const std::filesystem::path& path, std::uintmax_t required);

// "512 字节", "12.3 KB", "4.5 MB", ...
std::string size_text(std::uintmax_t bytes);

}  // namespace twk
