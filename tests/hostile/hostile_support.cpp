#include "hostile_support.h"

#include "test_support.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace twk::test {

namespace fs = std::filesystem;

std::optional<SmallVolume> SmallVolume::mount(const fs::path& at, std::size_t bytes,
                                              std::string& why_not) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                  "); run as root to test a full disk";
        return std::nullopt;
    }
    return SmallVolume(at);
}

SmallVolume::SmallVolume(SmallVolume&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

SmallVolume::~SmallVolume() {
    if (!path_.empty()) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

void SmallVolume::fill_leaving(std::size_t left) const {
    struct statvfs info {};
    ::statvfs(path_.c_str(), &info);
    const std::size_t free_bytes = static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
    if (free_bytes <= left) {
        return;
    }
    std::ofstream out(path_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (std::size_t written = 0; written + block.size() <= free_bytes - left;
         written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

namespace {

OracleListings run_oracle(const std::string& arguments,
                          const std::vector<std::filesystem::path>& paths) {
    std::string command =
        std::string(TWK_PYTHON_EXECUTABLE) + " " + shell_quote(TWK_ZIP_ORACLE) + " " + arguments;
    for (const fs::path& path : paths) {
        command += " " + shell_quote(path.string());
    }
    OracleListings listings;
    std::istringstream in(run_command(command).output);
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            current = &listings[fs::path(line.substr(3))];
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return listings;
}

}  // namespace

OracleListings oracle_archive_listings(const std::vector<fs::path>& zips,
                                       const std::string& folder) {
    return run_oracle("archives " + shell_quote(folder), zips);
}

OracleListings oracle_folder_listings(const std::vector<fs::path>& folders) {
    return run_oracle("trees", folders);
}

}  // namespace twk::test
