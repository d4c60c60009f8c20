#include "core/archive/archive_check.h"

#include "core/archive/unpacked_tree.h"
#include "core/archive/whole_entry.h"
#include "core/archive/zip_reader.h"
#include "core/files/disk_space.h"
#include "core/text/path_rules.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

// The entry's size as streamed straight from the archive; nothing when the
// stream declines.
std::optional<std::uintmax_t> streamed_size(const fs::path& zip_path,
                                            const ZipDirectoryEntry& entry,
                                            std::array<char, READ_BUFFER_SIZE>& buffer) {
    EntryStream stream(zip_path, entry);
    std::uintmax_t size = 0;
    for (;;) {
        const std::optional<std::size_t> got = stream.read(buffer.data(), buffer.size());
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            return size;
        }
        size += *got;
    }
}

}  // namespace

ArchiveContents read_all_entries(const fs::path& zip_path, std::string_view folder_in_archive) {
    const ZipArchive archive(zip_path);
    // As unpacking reads them: small entries whole, larger ones of a plain
    // archive streamed, the rest through the archive reader, which also names
    // what is wrong with an entry.
    WholeEntryReader whole(zip_path);
    std::vector<char> bytes;
    auto buffer = std::make_unique<std::array<char, READ_BUFFER_SIZE>>();
    const std::vector<std::string> folder =
        text::safe_entry_components(folder_in_archive, text::NATIVE_PATH_STYLE);
    UnpackedTree tree;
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
        const ZipDirectoryEntry& stored = archive.directory().entries.at(i);
        std::optional<std::uintmax_t> size;
        if (whole.read(stored, bytes)) {
            size = bytes.size();
        } else if (archive.directory().plain) {
            size = streamed_size(zip_path, stored, *buffer);
        }
        if (!size) {
            size = 0;
            ZipEntryReader entry = archive.open_entry(i);
            while (const std::size_t got = entry.read(buffer->data(), buffer->size())) {
                *size += got;
            }
        }
        // A later entry at the same path replaces the earlier file; counting
        // both only errs towards more room.
        contents.files += new_file ? 1 : 0;
        contents.unpacked_size += allocated_size(*size);
        contents.plugin_size += allocated_size(*size);
    }
    contents.unpacked_size += tree.folders() * ALLOCATION_UNIT;
    contents.plugin_size += ALLOCATION_UNIT;
    return contents;
}

}  // namespace twk
