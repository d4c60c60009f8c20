/*
 * Plays unpacking through on a map instead of the disk. A node's key is its parent's id and its
 * own name, so add_file first walks or creates the parents with add_folders_below, then enters the
 * file under the id that returns. A clash throws, and nodes entered before it stay.
 */
#include "core/archive/unpacked_tree.h"

#include "core/text/path_rules.h"
#include "core/text/utf8_path.h"

#include <filesystem>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

std::string key_of(std::string_view component) {
    return text::NATIVE_PATH_STYLE == text::PathStyle::windows ? text::lower_text(component)
                                                               : std::string(component);
}

[[noreturn]] void fail(const char* what, const std::vector<std::string>& components,
                       std::size_t count, std::errc error) {
    fs::path shown;
    for (std::size_t i = 0; i < count; ++i) {
        shown /= path_from_utf8(components[i]);
    }
    throw fs::filesystem_error(what, shown, std::make_error_code(error));
}

}  // namespace

std::size_t UnpackedTree::add_folders_below(const std::vector<std::string>& components,
                                            std::size_t count) {
    std::size_t node = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // On an empty tree a/b makes a with id 1 under root 0 and b with id 2 under 1; a/c then
        // finds a and only adds c as 3.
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
    return node;
}

void UnpackedTree::add_folders(const std::vector<std::string>& components, std::size_t count) {
    add_folders_below(components, count);
}

bool UnpackedTree::add_file(const std::vector<std::string>& components) {
    // There must be at least one component: with none, size() - 1 wraps around and back() has
    // nothing to return.
    const std::size_t parent = add_folders_below(components, components.size() - 1);
    const auto [it, inserted] =
        nodes_.try_emplace({parent, key_of(components.back())}, Node{next_id_, Kind::file});
    if (inserted) {
        // A file already there is no clash: the node stays and the result is false.
        ++next_id_;
    } else if (it->second.kind == Kind::folder) {
        fail("cannot create file", components, components.size(), std::errc::is_a_directory);
    }
    return inserted;
}

}  // namespace twk
