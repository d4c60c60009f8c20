// Plug-in archives beside the executable.
#include "core/archive/candidates.h"

#include "core/text/path_rules.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFERRED_ARCHIVE_PATTERN = "Tarnwick*.zip";
constexpr std::string_view FALLBACK_ARCHIVE_PATTERN = "*.zip";

// The lower-case key is made once for each entry, so sorting doesn't convert names again at every
// comparison.
struct Listed {
    std::string name;
    std::string sort_key;
    fs::path path;
};

fs::path canonical_or_absolute(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    // A dangling link has no canonical form; it is listed all the same.
    return error ? fs::absolute(path) : canonical;
}

}  // namespace

std::vector<fs::path> find_candidate_zip_files(const fs::path& base_dir) {
    std::vector<Listed> entries;
    std::error_code error;
    fs::directory_iterator it(base_dir, error);
    // A failure to open the folder or to step to the next entry sets error instead of throwing,
    // and ends the loop.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = path_to_utf8(it->path().filename());
        std::string key = text::lower_text(name);
        entries.push_back({std::move(name), std::move(key), it->path()});
    }
    // A listing that broke off is dropped whole, so a missing folder and a half-read one both give
    // an empty result.
    if (error) {
        return {};
    }

    std::vector<Listed> chosen;
    // The second pattern is tried only when the first matched nothing: with Tarnwick-2.zip and
    // other.zip present, only the former is returned.
    for (const std::string_view pattern : {PREFERRED_ARCHIVE_PATTERN, FALLBACK_ARCHIVE_PATTERN}) {
        for (const Listed& entry : entries) {
            if (text::matches_name_pattern(entry.name, pattern)) {
                chosen.push_back(entry);
            }
        }
        if (!chosen.empty()) {
            break;
        }
    }
    // UTF-8 byte order is code point order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Listed& a, const Listed& b) { return a.sort_key < b.sort_key; });

    std::vector<fs::path> result;
    for (const Listed& entry : chosen) {
        // Links are resolved only after sorting, so the order follows the names in base_dir, not
        // those of the files they lead to.
        result.push_back(canonical_or_absolute(entry.path));
    }
    return result;
}

}  // namespace twk
