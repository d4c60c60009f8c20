#pragma once

#include "core/constants.h"
#include "core/installer_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The install and uninstall operations and what they need: where things are,
// archive inspection, backups. Texts are UTF-8; paths are std::filesystem paths.
namespace twk {

struct ZipInspectionResult {
    std::filesystem::path zip_path;  // absolute and canonical
    std::string package_dir_name;
    std::vector<std::string> required_files;
};

struct InstallResult {
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::filesystem::path backup_dir;
    std::string package_dir_name;
    std::filesystem::path zip_path;
    std::string message;
};

struct UninstallResult {
    std::filesystem::path plugin_dir;
    std::filesystem::path init_py;
    std::filesystem::path backup_dir;
    std::string package_dir_name;
    std::string message;
};

std::filesystem::path get_app_base_dir();
std::filesystem::path get_default_nuke_dir();
void ensure_directory(const std::filesystem::path& path);
std::string timestamp_string();
std::vector<std::filesystem::path> find_candidate_zip_files(const std::filesystem::path& base_dir);
ZipInspectionResult inspect_plugin_zip(const std::filesystem::path& zip_path);
std::filesystem::path create_backup(const std::filesystem::path& nuke_dir,
                                    std::string_view package_dir_name);
void _safe_rmtree(const std::filesystem::path& path);
std::filesystem::path _extract_plugin_directory(const std::filesystem::path& zip_path,
                                                std::string_view package_dir_name,
                                                const std::filesystem::path& destination_root);

// As above, but the plug-in directory is taken from where `folder_in_archive`
// (the folder inspection chose, '/'-separated) landed; the search by name is
// used only when nothing landed there.
std::filesystem::path _extract_plugin_directory(const std::filesystem::path& zip_path,
                                                std::string_view package_dir_name,
                                                const std::filesystem::path& destination_root,
                                                std::string_view folder_in_archive);

// A target folder counts as given whenever a path is passed, the empty path too.
InstallResult install_from_zip(const std::filesystem::path& zip_path,
                               const std::optional<std::filesystem::path>& nuke_dir = std::nullopt);

// A name counts as given only when passed and not empty.
UninstallResult uninstall_plugin(
    const std::optional<std::filesystem::path>& nuke_dir = std::nullopt,
    const std::optional<std::string>& package_dir_name = std::nullopt);

// The display form of a path: the platform's separators, no repeated
// separators or "." components, no trailing separator; "." for the empty path.
std::string display_path(const std::filesystem::path& path);

// Paths from and to UTF-8 texts, on every platform.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace twk
