// Unpacking the archive into a temporary folder and putting the plug-in
// directory in place.
#include "core/archive/extraction.h"

#include "core/archive/zip_reader.h"
#include "core/files/plugin_location.h"
#include "core/files/tree_copy.h"
#include "core/files/tree_removal.h"
#include "core/installer_error.h"
#include "core/text/path_rules.h"
#include "core/text/random_name.h"
#include "core/text/utf8_path.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Entries are copied through one buffer of this size, whatever their size.
constexpr std::size_t COPY_BUFFER_SIZE = 64 * 1024;

// A large file tells its progress at least this often.
constexpr std::uint64_t REPORT_EVERY_BYTES = 1024 * 1024;

// The bytes and files written so far, told to the listener, if any.
class UnpackMeter {
  public:
    UnpackMeter(const UnpackCallback& listener, std::uint64_t bytes_total,
                std::uint64_t files_total)
        : listener_(listener) {
        amount_.bytes_total = bytes_total;
        amount_.files_total = files_total;
    }

    void wrote(std::uint64_t bytes) {
        amount_.bytes_done += bytes;
        if (amount_.bytes_done - told_bytes_ >= REPORT_EVERY_BYTES) {
            tell();
        }
    }
    void file_done() {
        ++amount_.files_done;
        tell();
    }
    void tell() {
        told_bytes_ = amount_.bytes_done;
        if (listener_) {
            listener_(amount_);
        }
    }

  private:
    const UnpackCallback& listener_;
    UnpackedAmount amount_;
    std::uint64_t told_bytes_ = 0;
};

fs::path create_temporary_folder() {
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "twk_installer_" + text::random_base36(12);
        if (fs::create_directory(parent / name)) {
            return parent / name;
        }
    }
    throw fs::filesystem_error("cannot create a temporary folder", parent,
                               std::make_error_code(std::errc::file_exists));
}

fs::path join(const fs::path& root, const std::vector<std::string>& components) {
    fs::path path = root;
    for (const std::string& component : components) {
        path /= path_from_utf8(component);
    }
    return path;
}

// Creates the folders named by the first `count` components below `root`.
// `root` itself is never created: a temporary folder that was removed while
// unpacking (by a cleaner of the temporary folder, say) must end the
// unpacking, not come back holding only the later entries.
void create_folders_below(const fs::path& root, const std::vector<std::string>& components,
                          std::size_t count) {
    fs::path path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path /= path_from_utf8(components[i]);
        std::error_code error;
        fs::create_directory(path, error);
        if (error) {
            throw fs::filesystem_error("cannot create directory", path, error);
        }
    }
}

[[noreturn]] void throw_write_error(const char* what, const fs::path& path) {
    const int error = errno != 0 ? errno : EIO;
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void write_entry(ZipEntryReader& entry, const fs::path& target,
                 std::array<char, COPY_BUFFER_SIZE>& buffer, UnpackMeter& meter) {
    // Links in the archive become files holding the link text: nothing
    // unpacked may point outside the folder.
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw_write_error("cannot create file", target);
    }
    while (const std::size_t got = entry.read(buffer.data(), buffer.size())) {
        errno = 0;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(got))) {
            throw_write_error("cannot write file", target);
        }
        meter.wrote(got);
    }
    errno = 0;
    out.close();
    if (!out) {
        throw_write_error("cannot write file", target);
    }
}

// Unpacks the entries that land in `folder_in_archive` when it is given, else
// every entry; the others stay in the archive, unread.
// The entries of the archive to unpack, in directory order.
struct UnpackedEntry {
    std::uint64_t index;
    std::vector<std::string> components;
    bool folder;
};

std::vector<UnpackedEntry> entries_to_unpack(const ZipArchive& archive,
                                             std::optional<std::string_view> folder_in_archive) {
    const std::vector<std::string> folder =
        folder_in_archive ? text::safe_entry_components(*folder_in_archive, text::NATIVE_PATH_STYLE)
                          : std::vector<std::string>();
    std::vector<UnpackedEntry> entries;
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string& name = archive.entry_name(i);
        const bool folder_entry = !name.empty() && (name.back() == '/' || name.back() == '\\');
        std::vector<std::string> components =
            text::safe_entry_components(name, text::NATIVE_PATH_STYLE);
        if (components.empty() ||
            (folder_in_archive &&
             !text::lands_below(components, folder, text::NATIVE_PATH_STYLE))) {
            // Nothing of the name is left to unpack it to, or it is not installed.
            continue;
        }
        entries.push_back({i, std::move(components), folder_entry});
    }
    return entries;
}

void unpack_all(const fs::path& zip_path, const fs::path& root,
                std::optional<std::string_view> folder_in_archive, const UnpackCallback& unpacked) {
    const ZipArchive archive(zip_path);
    auto buffer = std::make_unique<std::array<char, COPY_BUFFER_SIZE>>();
    const std::vector<UnpackedEntry> entries = entries_to_unpack(archive, folder_in_archive);
    std::uint64_t bytes_total = 0;
    std::uint64_t files_total = 0;
    for (const UnpackedEntry& entry : entries) {
        if (!entry.folder) {
            bytes_total += archive.entry_sizes(entry.index).size;
            ++files_total;
        }
    }
    UnpackMeter meter(unpacked, bytes_total, files_total);
    meter.tell();
    for (const UnpackedEntry& unpacked_entry : entries) {
        const std::vector<std::string>& components = unpacked_entry.components;
        const bool folder_entry = unpacked_entry.folder;
        const std::uint64_t i = unpacked_entry.index;
        const fs::path target = join(root, components);
        if (folder_entry) {
            create_folders_below(root, components, components.size());
            continue;
        }
        // Only folders that are not there yet are made, one level at a time.
        if (!fs::is_directory(target.parent_path())) {
            create_folders_below(root, components, components.size() - 1);
        }
        ZipEntryReader entry = archive.open_entry(i);
        write_entry(entry, target, *buffer, meter);
        meter.file_done();
    }
}

// Folders below `root`, each before its sub-folders, in listing order.
std::optional<fs::path> search_by_name(const fs::path& folder, const fs::path& name) {
    const fs::path candidate = folder / name;
    if (fs::is_directory(candidate) && fs::exists(candidate / "__init__.py")) {
        return candidate;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            if (auto found = search_by_name(entry.path(), name)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_source_folder(const fs::path& root, std::string_view package_dir_name,
                                           std::optional<std::string_view> folder_in_archive) {
    // The folder that inspection chose, where it landed.
    if (folder_in_archive) {
        const std::vector<std::string> components =
            text::safe_entry_components(*folder_in_archive, text::NATIVE_PATH_STYLE);
        if (!components.empty()) {
            const fs::path landed = join(root, components);
            if (fs::exists(fs::symlink_status(landed))) {
                return landed;
            }
        }
    }
    const fs::path name = path_from_utf8(package_dir_name);
    if (fs::exists(fs::symlink_status(root / name))) {
        return root / name;
    }
    return search_by_name(root, name);
}

// Brings the unpacked folder into the target's work folder, beside the
// plug-in folder it is to replace. On the same volume it is renamed: the same
// files, times and flags as the copy gives (unpacked files carry the time of
// unpacking either way), without writing every byte a second time. A rename
// that the system refuses (another volume, say) falls back to the copy.
fs::path stage_folder(const fs::path& source, const fs::path& target) {
    if (!target.empty()) {
        fs::create_directories(target);
    }
    return stage(target, [&](const fs::path& staged) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(source))) {
            fs::rename(source, staged, error);
        }
        if (error || !fs::exists(fs::symlink_status(staged))) {
            copy_tree(source, staged);
        }
    });
}

PlacedPlugin extract(const fs::path& zip_path, std::string_view package_dir_name,
                     const fs::path& destination_root,
                     std::optional<std::string_view> folder_in_archive,
                     const UnpackCallback& unpacked) {
    const fs::path temporary = create_temporary_folder();
    PlacedPlugin placed;
    try {
        unpack_all(zip_path, temporary, folder_in_archive, unpacked);
        const std::optional<fs::path> source =
            find_source_folder(temporary, package_dir_name, folder_in_archive);
        if (!source) {
            throw InstallerError("解压后未找到插件目录：" + std::string(package_dir_name) +
                                 "。请检查压缩包内部目录结构。");
        }
        placed.plugin_dir = removable_plugin_dir(destination_root, package_dir_name);
        // Replaced, not merged: files only the old directory had must go.
        placed.swap = swap_folder(destination_root, placed.plugin_dir,
                                  stage_folder(*source, destination_root));
    } catch (...) {
        // A failure to remove the temporary folder replaces the earlier one.
        remove_tree(temporary);
        throw;
    }
    remove_tree(temporary);
    return placed;
}

}  // namespace

PlacedPlugin extract_plugin_directory(const fs::path& zip_path, std::string_view package_dir_name,
                                      const fs::path& destination_root) {
    return extract(zip_path, package_dir_name, destination_root, std::nullopt, {});
}

PlacedPlugin extract_plugin_directory(const fs::path& zip_path, std::string_view package_dir_name,
                                      const fs::path& destination_root,
                                      std::string_view folder_in_archive,
                                      const UnpackCallback& unpacked) {
    return extract(zip_path, package_dir_name, destination_root, folder_in_archive, unpacked);
}

}  // namespace twk
