/*
 * Both directions copy the bytes through std::u8string, which std::filesystem reads as UTF-8
 * whatever the platform's narrow encoding.
 */
#include "core/text/utf8_path.h"

namespace twk {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace twk
