#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twk::test {

// A size-limited tmpfs mounted at a folder for as long as the object lives,
// with room for at most `files` files and folders when that is not 0.
// Mounting needs root (CI runs as root); `mount` says why it could not.
class SmallVolume {
  public:
    static std::optional<SmallVolume> mount(const std::filesystem::path& at, std::size_t bytes,
                                            std::string& why_not, std::size_t files = 0);
    SmallVolume(SmallVolume&& other) noexcept;
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    SmallVolume& operator=(SmallVolume&&) = delete;
    ~SmallVolume();
    const std::filesystem::path& path() const { return path_; }

    // Fills the volume with a file so that about `left` bytes stay free.
    void fill_leaving(std::size_t left) const;
    // Fills it with empty files so that exactly `left` more files or folders fit.
    void fill_files_leaving(std::size_t left) const;

  private:
    explicit SmallVolume(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// What zip_oracle.py lists for the folder `folder` of each archive, or for
// each folder on disk; one Python run for all of them.
using OracleListings = std::map<std::filesystem::path, std::vector<std::string>>;
OracleListings oracle_archive_listings(const std::vector<std::filesystem::path>& zips,
                                       const std::string& folder);
OracleListings oracle_folder_listings(const std::vector<std::filesystem::path>& folders);

}  // namespace twk::test
