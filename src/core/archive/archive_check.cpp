#include "core/archive/archive_check.h"

#include "core/archive/zip_reader.h"
#include "core/files/disk_space.h"
#include "core/text/path_rules.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

enum class Kind { folder, file };

// The unpacked tree as paths only. Names compare as the platform's file
// system compares them: without regard to case on Windows.
class PathTree {
  public:
    // Creates the folders of the first `count` components.
    void add_folders(const std::vector<std::string>& components, std::size_t count) {
        std::string key;
        for (std::size_t i = 0; i < count; ++i) {
            key = join(key, components[i]);
            const auto [it, inserted] = kinds_.try_emplace(key, Kind::folder);
            if (inserted) {
                ++folders_;
            } else if (it->second != Kind::folder) {
                fail("cannot create directory", components, i + 1, std::errc::file_exists);
            }
        }
    }

    // A file entry; an earlier file at the same path is replaced.
    bool add_file(const std::vector<std::string>& components) {
        add_folders(components, components.size() - 1);
        const auto [it, inserted] = kinds_.try_emplace(join_all(components), Kind::file);
        if (!inserted && it->second == Kind::folder) {
            fail("cannot create file", components, components.size(), std::errc::is_a_directory);
        }
        return inserted;
    }

    std::uintmax_t folders() const { return folders_; }

  private:
    static std::string key_of(std::string_view component) {
        return text::NATIVE_PATH_STYLE == text::PathStyle::windows ? text::lower_text(component)
                                                                   : std::string(component);
    }
    static std::string join(const std::string& key, std::string_view component) {
        return key.empty() ? key_of(component) : key + '/' + key_of(component);
    }
    static std::string join_all(const std::vector<std::string>& components) {
        std::string key;
        for (const std::string& component : components) {
            key = join(key, component);
        }
        return key;
    }
    [[noreturn]] static void fail(const char* what, const std::vector<std::string>& components,
                                  std::size_t count, std::errc error) {
        fs::path shown;
        for (std::size_t i = 0; i < count; ++i) {
            shown /= path_from_utf8(components[i]);
        }
        throw fs::filesystem_error(what, shown, std::make_error_code(error));
    }

    std::map<std::string, Kind> kinds_;
    std::uintmax_t folders_ = 0;
};

bool lies_in(std::string name, std::string_view folder) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
           name[folder.size()] == '/';
}

}  // namespace

ArchiveContents read_all_entries(const fs::path& zip_path, std::string_view folder_in_archive) {
    const ZipArchive archive(zip_path);
    auto buffer = std::make_unique<std::array<char, READ_BUFFER_SIZE>>();
    PathTree tree;
    ArchiveContents contents;
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = archive.entry_name(i);
        const bool folder_entry = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const std::vector<std::string> components =
            text::safe_entry_components(name, text::NATIVE_PATH_STYLE);
        if (components.empty()) {
            continue;
        }
        if (folder_entry) {
            tree.add_folders(components, components.size());
            continue;
        }
        const bool new_file = tree.add_file(components);
        std::uintmax_t size = 0;
        ZipEntryReader entry = archive.open_entry(i);
        while (const std::size_t got = entry.read(buffer->data(), buffer->size())) {
            size += got;
        }
        // A later entry at the same path replaces the earlier file; counting
        // both only errs towards more room.
        contents.files += new_file ? 1 : 0;
        contents.unpacked_size += allocated_size(size);
        if (lies_in(name, folder_in_archive)) {
            contents.plugin_size += allocated_size(size);
        }
    }
    contents.unpacked_size += tree.folders() * ALLOCATION_UNIT;
    contents.plugin_size += ALLOCATION_UNIT;
    return contents;
}

}  // namespace twk
