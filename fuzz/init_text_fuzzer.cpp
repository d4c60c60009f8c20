// Feeds arbitrary bytes to the init.py text functions. The first line of the
// input is a directory name, the rest the file's bytes.
#include "core/initpy/init_codec.h"
#include "core/initpy/init_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool holds_block_of(std::string_view text, std::string_view name) {
    const std::string normalized_name = twk::normalize_plugin_dir_name(name);
    for (const auto& block : twk::find_managed_blocks(text)) {
        if (twk::block_contains_package(block.text, normalized_name)) {
            return true;
        }
    }
    const std::string normalized = twk::normalize_newlines(text);
    return normalized.find(twk::build_legacy_block(normalized_name)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view name_bytes =
        split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view file_bytes =
        split == std::string_view::npos ? input : input.substr(split + 1);

    const twk::DecodedText file = twk::decode_init_bytes(file_bytes);
    const std::string name = twk::decode_init_bytes(name_bytes).text;

    for (const auto& block : twk::find_managed_blocks(file.text)) {
        check(block.start < block.end);
        (void)twk::block_contains_package(block.text, name);
    }
    (void)twk::detect_plugin_dir_from_init_text(file.text);
    const twk::TextEdit cleaned = twk::cleanup_init_text(file.text, name);
    (void)twk::encode_init_text(cleaned.text, file.encoding);

    // Directory names are single path components, as an archive gives them; a
    // name holding a marker cannot be told apart from the markers.
    if (name.find_first_of("/\\") != std::string::npos ||
        name.find(twk::INIT_BLOCK_START) != std::string::npos ||
        name.find(twk::INIT_BLOCK_END) != std::string::npos || holds_block_of(file.text, name)) {
        return 0;
    }
    const std::string installed = twk::upsert_init_text(file.text, name);
    check(twk::cleanup_init_text(installed, name).text == cleaned.text);
    return 0;
}
