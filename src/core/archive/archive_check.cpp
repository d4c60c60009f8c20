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

// The unpacked tree as paths only, one node a name: a name thousands of
// levels deep takes room and time in proportion to its length. Names compare
// as the platform's file system compares them: without regard to case on
// Windows.
class PathTree {
  public:
    // Creates the folders of the first `count` components.
    void add_folders(const std::vector<std::string>& components, std::size_t count) {
        std::size_t node = ROOT;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [it, inserted] =
                nodes_.try_emplace({node, key_of(components[i])}, Node{next_id_, Kind::folder});
            if (inserted) {
                ++next_id_;
                ++folders_;
            } else if (it->second.kind != Kind::folder) {
                fail("cannot create directory", components, i + 1, std::errc::file_exists);
            }
            node = it->second.id;
        }
    }

    // A file entry; an earlier file at the same path is replaced.
    bool add_file(const std::vector<std::string>& components) {
        add_folders(components, components.size() - 1);
        std::size_t parent = ROOT;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            parent = nodes_.at({parent, key_of(components[i])}).id;
        }
        const auto [it, inserted] =
            nodes_.try_emplace({parent, key_of(components.back())}, Node{next_id_, Kind::file});
        if (inserted) {
            ++next_id_;
        } else if (it->second.kind == Kind::folder) {
            fail("cannot create file", components, components.size(), std::errc::is_a_directory);
        }
        return inserted;
    }

    std::uintmax_t folders() const { return folders_; }

  private:
    static constexpr std::size_t ROOT = 0;
    struct Node {
        std::size_t id;
        Kind kind;
    };

    static std::string key_of(std::string_view component) {
        return text::NATIVE_PATH_STYLE == text::PathStyle::windows ? text::lower_text(component)
                                                                   : std::string(component);
    }
    [[noreturn]] static void fail(const char* what, const std::vector<std::string>& components,
                                  std::size_t count, std::errc error) {
        fs::path shown;
        for (std::size_t i = 0; i < count; ++i) {
            shown /= path_from_utf8(components[i]);
        }
        throw fs::filesystem_error(what, shown, std::make_error_code(error));
    }

    std::map<std::pair<std::size_t, std::string>, Node> nodes_;
    std::size_t next_id_ = ROOT + 1;
    std::uintmax_t folders_ = 0;
};

}  // namespace

ArchiveContents read_all_entries(const fs::path& zip_path, std::string_view folder_in_archive) {
    const ZipArchive archive(zip_path);
    auto buffer = std::make_unique<std::array<char, READ_BUFFER_SIZE>>();
    const std::vector<std::string> folder =
        text::safe_entry_components(folder_in_archive, text::NATIVE_PATH_STYLE);
    PathTree tree;
    ArchiveContents contents;
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = archive.entry_name(i);
        const bool folder_entry = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const std::vector<std::string> components =
            text::safe_entry_components(name, text::NATIVE_PATH_STYLE);
        // Only the plug-in folder is unpacked.
        if (!text::lands_below(components, folder, text::NATIVE_PATH_STYLE)) {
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
        contents.plugin_size += allocated_size(size);
    }
    contents.unpacked_size += tree.folders() * ALLOCATION_UNIT;
    contents.plugin_size += ALLOCATION_UNIT;
    return contents;
}

}  // namespace twk
