// Validating a plug-in archive and choosing the plug-in folder in it.
#include "core/archive/inspection.h"

#include "core/archive/zip_reader.h"
#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/text/path_rules.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace twk {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> REQUIRED_FILES = {"__init__.py", "init.py", "menu.py"};

// The text from the last dot of the last component, unless that dot is its
// first or last character.
std::string extension_of(const fs::path& path) {
    const std::string name = path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return name.substr(dot);
}

struct Folder {
    std::string path;
    std::set<std::string> base_names;
};

std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void check_archive_path(const fs::path& zip_path) {
    std::error_code error;
    // A path that cannot be reached (a link loop, say) is not missing.
    if (!fs::exists(zip_path, error) && !error) {
        throw InstallerError("找不到插件压缩包：" + display_path(zip_path));
    }
    if (text::lower_text(extension_of(zip_path)) != ".zip") {
        throw InstallerError("不是 zip 文件：" + display_path(zip_path));
    }
    if (const auto problem = plain_file_problem(zip_path, "插件压缩包")) {
        throw ZipError(*problem);
    }
}

// The archive's folder paths in order of first appearance, each with the
// names of the files directly in it.
std::vector<Folder> folders_of(const fs::path& zip_path) {
    std::vector<Folder> folders;
    std::map<std::string, std::size_t> index_of;
    const ZipArchive archive(zip_path);
    const std::uint64_t count = archive.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name = archive.entry_name(i);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.empty() || name.back() == '/') {
            continue;
        }
        const std::size_t slash = name.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        const auto [it, inserted] = index_of.try_emplace(folder, folders.size());
        if (inserted) {
            folders.push_back({std::move(folder), {}});
        }
        folders[it->second].base_names.insert(std::move(base));
    }
    return folders;
}

// Of the folders (below the root) that hold every required file: the
// shallowest, then the shortest, then the first by lower-case path; of equal
// keys the first appearance. Nothing when none qualifies.
const Folder* choose_plugin_folder(const std::vector<Folder>& folders) {
    const Folder* chosen = nullptr;
    std::tuple<std::size_t, std::size_t, std::string> chosen_key;
    for (const Folder& folder : folders) {
        const bool qualifies =
            !folder.path.empty() &&
            std::all_of(REQUIRED_FILES.begin(), REQUIRED_FILES.end(),
                        [&](const std::string& f) { return folder.base_names.count(f) > 0; });
        if (!qualifies) {
            continue;
        }
        auto key = std::make_tuple(
            static_cast<std::size_t>(std::count(folder.path.begin(), folder.path.end(), '/')),
            code_point_count(folder.path), text::lower_text(folder.path));
        if (chosen == nullptr || key < chosen_key) {
            chosen = &folder;
            chosen_key = std::move(key);
        }
    }
    return chosen;
}

}  // namespace

ArchiveInspection inspect_archive(const fs::path& zip_path) {
    check_archive_path(zip_path);
    const std::vector<Folder> folders = folders_of(zip_path);
    const Folder* chosen = choose_plugin_folder(folders);
    if (chosen == nullptr) {
        throw InstallerError(
            "压缩包中没有找到有效插件目录。\n"
            "要求 zip 内至少存在一个目录同时包含 __init__.py、init.py、menu.py。");
    }
    const std::size_t slash = chosen->path.rfind('/');
    std::string name = slash == std::string::npos ? chosen->path : chosen->path.substr(slash + 1);
    return {ZipInspectionResult{fs::canonical(zip_path), std::move(name), REQUIRED_FILES},
            chosen->path};
}

ZipInspectionResult inspect_plugin_zip(const fs::path& zip_path) {
    return inspect_archive(zip_path).result;
}

}  // namespace twk
