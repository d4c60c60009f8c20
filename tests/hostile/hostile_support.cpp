/*
 * Gives tests a tmpfs of limited size and file count, and listings from an outside Python script
 * to compare results with. A volume exists only after a successful mount, and the object holding
 * its path unmounts it on destruction. The fill methods use up space or inodes from inside the
 * mount, measuring what is free through statvfs. Both listing functions share one runner that
 * splits the script's output by archive or folder.
 */
#include "hostile_support.h"

#include "test_support.h"

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace twk::test {

namespace fs = std::filesystem;

#if defined(_WIN32)

std::optional<SmallVolume> SmallVolume::mount(const fs::path&, std::size_t, std::string& why_not,
                                              std::size_t) {
    why_not =
        "Windows mounts no small volume in a folder on the fly (no tmpfs); a full disk is "
        "tested on Linux";
    return std::nullopt;
}

SmallVolume::~SmallVolume() = default;

void SmallVolume::fill_leaving(std::size_t) const {}

void SmallVolume::fill_files_leaving(std::size_t) const {}

#else

std::optional<SmallVolume> SmallVolume::mount(const fs::path& at, std::size_t bytes,
                                              std::string& why_not, std::size_t files) {
    fs::create_directories(at);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    // Without nr_inodes the kernel's default inode limit applies, so 0 means no limit of the
    // test's own.
    if (files > 0) {
        options += ",nr_inodes=" + std::to_string(files);
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                  "); run as root to test a full disk";
        return std::nullopt;
    }
    return SmallVolume(at);
}

SmallVolume::~SmallVolume() {
    // An empty path marks a moved-from object, which must not unmount. MNT_DETACH lets the unmount
    // go through even while files there are still open.
    if (!path_.empty()) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

void SmallVolume::fill_leaving(std::size_t left) const {
    struct statvfs info {};
    ::statvfs(path_.c_str(), &info);
    const std::size_t free_bytes = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    // Also keeps the unsigned subtraction below from wrapping around.
    if (free_bytes <= left) {
        return;
    }
    std::ofstream out(path_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Only whole blocks are written, so up to 4095 bytes more than `left` can stay free: with
    // 10000 free and 1000 to leave, two blocks go out and 1808 bytes remain.
    for (std::size_t written = 0; written + block.size() <= free_bytes - left;
         written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void SmallVolume::fill_files_leaving(std::size_t left) const {
    const fs::path folder = path_ / "filler-files";
    fs::create_directories(folder);
    for (std::size_t n = 0;; ++n) {
        struct statvfs info {};
        // Measured anew each round, since the folder and every file made so far use inodes too.
        if (::statvfs(path_.c_str(), &info) != 0 || info.f_favail <= left) {
            return;
        }
        if (!std::ofstream(folder / std::to_string(n))) {
            return;
        }
    }
}

#endif

SmallVolume::SmallVolume(SmallVolume&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has an unspecified value; clearing it leaves a single owner to unmount.
    other.path_.clear();
}

namespace {

OracleListings run_oracle(const std::vector<std::string>& arguments,
                          const std::vector<std::filesystem::path>& paths) {
    ProcessRequest oracle;
    oracle.arguments = {TWK_PYTHON_EXECUTABLE, tool_path(TWK_ZIP_ORACLE)};
    oracle.arguments.insert(oracle.arguments.end(), arguments.begin(), arguments.end());
    // The listings name the paths as the oracle saw them.
    std::map<std::string, fs::path> path_of;
    for (const fs::path& path : paths) {
        oracle.arguments.push_back(tool_path(path));
        path_of[tool_path(path)] = path;
    }
    OracleListings listings;
    std::istringstream in(run_process(oracle).output);
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        // A "== " line opens a path's section, which exists even if no lines follow; output before
        // the first such line is dropped.
        if (line.rfind("== ", 0) == 0) {
            const auto found = path_of.find(line.substr(3));
            current = &listings[found == path_of.end() ? fs::path(line.substr(3)) : found->second];
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return listings;
}

}  // namespace

OracleListings oracle_archive_listings(const std::vector<fs::path>& zips,
                                       const std::string& folder) {
    return run_oracle({"archives", folder}, zips);
}

OracleListings oracle_folder_listings(const std::vector<fs::path>& folders) {
    return run_oracle({"trees"}, folders);
}

}  // namespace twk::test
