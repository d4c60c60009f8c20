#pragma once

#include "core/constants.h"
#include "core/initpy/python_literal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registration block in init.py as pure text operations. Texts are UTF-8;
// positions are byte offsets into the text with normalized line breaks.
namespace twk {

struct ManagedBlock {
    std::size_t start;  // first byte of the start marker
    std::size_t end;    // just past the last byte of the end marker
    std::string text;
};

struct Span {
    std::size_t start;
    std::size_t end;
};

// Finds one registration block: a start marker, then the first end marker after
// it. A start marker followed by another start marker before that end marker
// begins no block; the block starts at the last start marker before its end.
struct InitBlockMatcher {
    std::optional<Span> find(std::string_view normalized_text, std::size_t from) const;
};
inline constexpr InitBlockMatcher INIT_BLOCK_PATTERN{};

// Finds the first `nuke.pluginAddPath(<literal>)` call of a block and gives the
// directory it names. A literal written exactly as the installer writes it
// (Python's repr of "./" + name) gives that name; any other literal gives its
// characters unescaped, without a leading "./".
struct PluginDirMatcher {
    std::optional<std::string> search(std::string_view block_text) const;
};
inline constexpr PluginDirMatcher PLUGIN_DIR_FROM_BLOCK_PATTERN{};

std::string normalize_newlines(std::string_view text);

std::vector<ManagedBlock> find_managed_blocks(std::string_view text);

std::string normalize_plugin_dir_name(std::string_view value);

bool block_contains_package(std::string_view block_text, std::string_view package_dir_name);

// Whether a marked block of `text` belongs to `package_dir_name`.
bool has_block_of(std::string_view text, std::string_view package_dir_name);

std::optional<std::string> detect_plugin_dir_from_init_text(std::string_view text);

// What the blocks of `text` that belong to `package_dir_name` register: the
// value each one's call gives, in text order. A block belongs to a name when
// its value normalizes to it, so a value may name another folder than
// <target>/<name> (white space at its ends, a longer path).
std::vector<std::string> registered_values(std::string_view text,
                                           std::string_view package_dir_name);

std::string build_init_block(std::string_view package_dir_name,
                             LiteralForm form = LiteralForm::repr);

// Lines 3 to 11 of the registration block: what early installers wrote unmarked.
std::string build_legacy_block(std::string_view package_dir_name,
                               LiteralForm form = LiteralForm::repr);

struct TextEdit {
    std::string text;
    bool changed;
    bool marked = false;  // what was removed was a marked block, not only unmarked lines
};

TextEdit remove_legacy_unmanaged_block(std::string_view text, std::string_view package_dir_name);

TextEdit cleanup_init_text(std::string_view text, std::string_view package_dir_name);

// What a fresh init.py holds: the coding line, one empty line and the block.
std::string new_init_text(std::string_view package_dir_name);

// The new content of an existing init.py after installing `package_dir_name`.
std::string upsert_init_text(std::string_view text, std::string_view package_dir_name);

}  // namespace twk
