// Validating a plug-in archive and choosing the plug-in folder in it.
#include "core/archive/inspection.h"

#include "core/archive/plugin_name.h"
#include "core/archive/unpacked_tree.h"
#include "core/archive/zip_layout.h"
#include "core/archive/zip_reader.h"
#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/operation_checks.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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
    // Which of the required files it holds, in their order: a folder of
    // thousands of files keeps no set of their names.
    std::vector<bool> required;
    std::vector<std::size_t> files;  // the entries directly in it
};

std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool has_control_character(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const text::CodePoint cp = text::decode_at(name, i);
        if (text::is_control(cp.value)) {
            return true;
        }
        i += cp.length;
    }
    return false;
}

[[noreturn]] void refuse_control_characters(std::string_view name) {
    throw InstallerError("压缩包中的条目名含有控制字符：“" + text::visible_text(name) +
                         "”。\n条目名不能含有控制字符或换行，请重新打包。");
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
std::vector<Folder> folders_of(const std::vector<std::string>& entry_names) {
    std::vector<Folder> folders;
    std::map<std::string, std::size_t> index_of;
    for (std::size_t i = 0; i < entry_names.size(); ++i) {
        std::string name = entry_names[i];
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.empty() || name.back() == '/') {
            continue;
        }
        const std::size_t slash = name.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
        const std::string_view base = slash == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(slash + 1);
        const auto [it, inserted] = index_of.try_emplace(folder, folders.size());
        if (inserted) {
            folders.push_back({std::move(folder), std::vector<bool>(REQUIRED_FILES.size()), {}});
        }
        Folder& holder = folders[it->second];
        for (std::size_t r = 0; r < REQUIRED_FILES.size(); ++r) {
            if (base == REQUIRED_FILES[r]) {
                holder.required[r] = true;
            }
        }
        holder.files.push_back(i);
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
            !folder.path.empty() && std::all_of(folder.required.begin(), folder.required.end(),
                                                [](bool held) { return held; });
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

// libzip refuses a whole archive as "inconsistent" when a name marked UTF-8
// holds a control character (and, in later versions, when a name holds a
// NUL). When the archive holds a plug-in folder all the same, the entry is
// named instead; other archives keep the reader's error.
std::unique_ptr<ZipArchive> open_archive(const fs::path& zip_path,
                                         std::optional<ZipDirectory> directory) {
    const bool read_by_hand = directory.has_value();
    try {
        return std::make_unique<ZipArchive>(zip_path, std::move(directory));
    } catch (const ZipError& error) {
        if (!error.inconsistent() || !read_by_hand) {
            throw;
        }
        // Read again: the reader took the first reading, and this is rare.
        directory = read_zip_directory(zip_path);
        if (!directory) {
            throw;
        }
        std::vector<std::string> names;
        for (const ZipDirectoryEntry& entry : directory->entries) {
            names.push_back(decoded_name(entry));
        }
        if (choose_plugin_folder(folders_of(names)) != nullptr) {
            for (const std::string& name : names) {
                if (has_control_character(name)) {
                    refuse_control_characters(name);
                }
            }
        }
        throw;
    }
}

// The directory as stored, read by hand, which the reader was checked
// against when it opened the archive. The raw names show NULs that the
// reader's names end at.
void check_layout(const fs::path& zip_path, const ZipArchive& archive) {
    const ZipDirectory& directory = archive.directory();
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const std::string name = archive.stored_name(i);
        if (has_control_character(name)) {
            refuse_control_characters(name);
        }
    }
    if (const auto problem = find_layout_problem(zip_path, directory)) {
        const std::string name = text::visible_text(archive.stored_name(problem->index));
        if (problem->fault == LayoutFault::local_header_differs) {
            throw InstallerError("压缩包条目“" + name +
                                 "”的本地文件头与中央目录不符（缺失或文件名不同）。\n"
                                 "压缩包已损坏或被篡改。");
        }
        throw InstallerError("压缩包条目“" + name +
                             "”的数据与其他条目重叠（可能是 zip 炸弹）。\n"
                             "压缩包已损坏或被篡改。");
    }
}

// When the unmarked names read both as UTF-8 and as GB18030, the reading
// taken (UTF-8) must choose the same plug-in folder as the other: a byte
// 0x5C, a folder separator in UTF-8, can be the second byte of a GB18030
// character. Otherwise which folder the author meant is a guess, and the
// archive is refused naming an entry that one reading installs and the other
// does not.
void check_readings_agree(const ZipArchive& archive, const std::vector<std::string>& names,
                          const Folder& chosen) {
    const std::optional<std::vector<std::string>> other_names = archive.alternative_names();
    if (!other_names) {
        return;
    }
    const std::vector<Folder> other_folders = folders_of(*other_names);
    const Folder* other = choose_plugin_folder(other_folders);
    const std::vector<std::size_t> none;
    const std::vector<std::size_t>& other_files = other != nullptr ? other->files : none;
    if (other_files == chosen.files) {
        return;
    }
    std::vector<std::size_t> differing;
    std::set_symmetric_difference(chosen.files.begin(), chosen.files.end(), other_files.begin(),
                                  other_files.end(), std::back_inserter(differing));
    throw InstallerError(
        "压缩包中的条目名既能按 UTF-8 读，也能按 GB18030（简体中文 Windows）读，"
        "两种读法选出的插件目录不同，例如条目“" +
        text::visible_text(names[differing.front()]) +
        "”。\n无法确定该安装哪个目录，请以 UTF-8 保存文件名重新打包。");
}

std::string method_name(std::uint16_t id) {
    static const std::map<std::uint16_t, std::string_view> names = {
        {1, "Shrink"},  {2, "Reduce"},    {3, "Reduce"},   {4, "Reduce"}, {5, "Reduce"},
        {6, "Implode"}, {9, "Deflate64"}, {12, "bzip2"},   {14, "LZMA"},  {93, "Zstandard"},
        {95, "xz"},     {96, "JPEG"},     {97, "WavPack"}, {98, "PPMd"},
    };
    const auto found = names.find(id);
    return (found == names.end() ? std::string("未知的压缩方式") : std::string(found->second)) +
           "（编号 " + std::to_string(id) + "）";
}

bool is_folder_entry(std::string_view name) {
    return name.empty() || name.back() == '/' || name.back() == '\\';
}

// Every file entry of the plug-in folder is unpacked, so one that this reader
// cannot unpack (encrypted, or compressed by a method it lacks) stops the
// install before anything is written, rather than halfway through with the
// reader's bare "No password provided" or "Compression method not
// supported". Entries outside the folder are never unpacked.
void check_unpackable(const ZipArchive& archive, const std::vector<std::string>& names,
                      const std::vector<bool>& installed) {
    constexpr std::uint16_t ENCRYPTED = 0x0001;
    for (std::uint64_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!installed[i] || is_folder_entry(name)) {
            continue;
        }
        if ((archive.directory().entries[i].flags & ENCRYPTED) != 0) {
            throw InstallerError("压缩包条目“" + text::visible_text(name) +
                                 "”已加密，这里无法解压加密的条目。\n请不加密重新打包。");
        }
        const ZipEntryMethod method = archive.entry_method(i);
        if (!method.supported) {
            throw InstallerError("压缩包条目“" + text::visible_text(name) + "”使用的压缩方式 " +
                                 method_name(method.id) +
                                 "在这里无法解压。\n"
                                 "只能解压不压缩（stored）或 deflate 压缩的条目，请用 deflate "
                                 "重新打包。");
        }
    }
}

// Names Windows cannot hold would be changed on unpacking (a dot or a space
// at the end dropped) or would reach a device (aux.py is AUX): an archive
// carrying one is refused naming the entry. Elsewhere such names are files
// like any other.
void check_names_for(text::PathStyle style, const std::vector<std::string>& names) {
    if (style != text::PathStyle::windows) {
        return;
    }
    for (const std::string& name : names) {
        // A drive prefix ("C:/x") is dropped on unpacking, as on every platform.
        const bool drive = name.size() >= 2 && name[1] == ':' &&
                           std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
                           (name.size() == 2 || name[2] == '/' || name[2] == '\\');
        std::size_t start = drive ? 2 : 0;
        while (start <= name.size()) {
            const std::size_t end = name.find_first_of("/\\", start);
            const std::string component =
                name.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? name.size() + 1 : end + 1;
            if (component.empty() || component == "." || component == "..") {
                continue;
            }
            const std::optional<text::WindowsNameFault> fault = text::windows_name_fault(component);
            if (!fault) {
                continue;
            }
            const std::string shown = "压缩包中的条目名在 Windows 上不能用作文件名：“" +
                                      text::visible_text(name) + "”。\n";
            switch (*fault) {
                case text::WindowsNameFault::forbidden_character:
                    throw InstallerError(shown +
                                         "Windows 的文件名不能含有 < > : \" | ? *，请重新打包。");
                case text::WindowsNameFault::dot_or_space_at_end:
                    throw InstallerError(shown +
                                         "Windows 的文件名不能以“.”或空格结尾，请重新打包。");
                case text::WindowsNameFault::device_name:
                    throw InstallerError(shown + "“" + text::visible_text(component) +
                                         "”是 Windows 的设备名（CON、PRN、AUX、NUL、COM1–COM9、"
                                         "LPT1–LPT9 等），请重新打包。");
            }
        }
    }
}

// Which entries land in the chosen folder when unpacked: those are unpacked
// and installed, the others only read for the checks.
std::vector<bool> installed_entries(const std::vector<std::string>& entry_names,
                                    std::string_view folder_in_archive) {
    const std::vector<std::string> folder =
        text::safe_entry_components(folder_in_archive, text::NATIVE_PATH_STYLE);
    std::vector<bool> installed;
    installed.reserve(entry_names.size());
    for (const std::string& name : entry_names) {
        installed.push_back(
            text::lands_below(text::safe_entry_components(name, text::NATIVE_PATH_STYLE), folder,
                              text::NATIVE_PATH_STYLE));
    }
    return installed;
}

// Where each entry of the chosen folder lands below the installed plug-in
// folder, the folders on its way standing with it: a name thousands of
// levels deep is one path here, not one per level. Each is given to `visit`
// in turn, the folder's own name first.
template <class Visit>
void visit_plugin_paths(const std::vector<std::string>& entry_names,
                        const std::vector<bool>& installed, std::string_view folder_in_archive,
                        const std::string& package_dir_name, Visit&& visit) {
    const std::size_t depth =
        text::safe_entry_components(folder_in_archive, text::NATIVE_PATH_STYLE).size();
    visit(text::RelativePath{package_dir_name, true, false});
    for (std::size_t i = 0; i < entry_names.size(); ++i) {
        if (!installed[i]) {
            continue;
        }
        const std::vector<std::string> components =
            text::safe_entry_components(entry_names[i], text::NATIVE_PATH_STYLE);
        std::string path = package_dir_name;
        for (std::size_t c = depth; c < components.size(); ++c) {
            path += "/" + components[c];
        }
        visit(text::RelativePath{std::move(path), is_folder_entry(entry_names[i]), true});
    }
}

std::vector<text::RelativePath> plugin_paths_of(const std::vector<std::string>& entry_names,
                                                const std::vector<bool>& installed,
                                                std::string_view folder_in_archive,
                                                const std::string& package_dir_name) {
    std::vector<text::RelativePath> paths;
    paths.reserve(1 +
                  static_cast<std::size_t>(std::count(installed.begin(), installed.end(), true)));
    visit_plugin_paths(entry_names, installed, folder_in_archive, package_dir_name,
                       [&](text::RelativePath path) { paths.push_back(std::move(path)); });
    return paths;
}

// A path longer than the platform takes below the shortest folder fits below
// no target: refused here, before any list grows with the depth of a name.
// The paths are made one at a time, so that the list the install keeps is
// not held beside the tree that the next check builds.
void check_paths_fit_anywhere(const std::vector<std::string>& entry_names,
                              const std::vector<bool>& installed,
                              std::string_view folder_in_archive,
                              const std::string& package_dir_name) {
    std::optional<text::PathTooLong> too_long;
    visit_plugin_paths(entry_names, installed, folder_in_archive, package_dir_name,
                       [&](const text::RelativePath& path) {
                           if (!too_long) {
                               too_long = text::path_too_long("", path, text::NATIVE_PATH_STYLE,
                                                              text::NATIVE_PATH_LIMITS);
                           }
                       });
    if (!too_long) {
        return;
    }
    throw_path_too_long(*too_long, "插件中的路径过长：", "，装到哪个目标文件夹都放不下。");
}

// Entries of the plug-in folder that meet on unpacking (a file where an
// earlier entry made a folder, or the other way round) stop the install here
// rather than halfway through its unpacking, after the backup.
void check_unpacked_paths(const std::vector<std::string>& names,
                          const std::vector<bool>& installed) {
    UnpackedTree tree;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!installed[i]) {
            continue;
        }
        const std::vector<std::string> components =
            text::safe_entry_components(names[i], text::NATIVE_PATH_STYLE);
        try {
            if (is_folder_entry(names[i])) {
                tree.add_folders(components, components.size());
            } else {
                tree.add_file(components);
            }
        } catch (const fs::filesystem_error& error) {
            throw InstallerError("压缩包条目“" + text::visible_text(names[i]) +
                                 "”与前面的条目落在同一路径上，一个是文件，一个是文件夹（" +
                                 error.code().message() + "）。\n请重新打包。");
        }
    }
}

}  // namespace

ArchiveInspection inspect_archive(const fs::path& zip_path) {
    check_archive_path(zip_path);
    const std::unique_ptr<ZipArchive> archive =
        open_archive(zip_path, read_zip_directory(zip_path));
    const std::vector<std::string>& names = archive->entry_names();
    std::vector<Folder> folders = folders_of(names);
    const Folder* chosen = choose_plugin_folder(folders);
    if (chosen == nullptr) {
        throw InstallerError(
            "压缩包中没有找到有效插件目录。\n"
            "要求 zip 内至少存在一个目录同时包含 __init__.py、init.py、menu.py。");
    }
    const std::size_t slash = chosen->path.rfind('/');
    std::string name = slash == std::string::npos ? chosen->path : chosen->path.substr(slash + 1);
    check_readings_agree(*archive, names, *chosen);
    check_plugin_dir_name(name);
    for (const std::string& entry : names) {
        if (has_control_character(entry)) {
            refuse_control_characters(entry);
        }
    }
    check_layout(zip_path, *archive);
    check_names_for(text::NATIVE_PATH_STYLE, names);
    std::string folder_in_archive = chosen->path;
    std::vector<Folder>().swap(folders);
    const std::vector<bool> installed = installed_entries(names, folder_in_archive);
    check_unpackable(*archive, names, installed);

    check_paths_fit_anywhere(names, installed, folder_in_archive, name);
    check_unpacked_paths(names, installed);
    std::vector<text::RelativePath> plugin_paths =
        plugin_paths_of(names, installed, folder_in_archive, name);
    return {ZipInspectionResult{fs::canonical(zip_path), std::move(name), REQUIRED_FILES},
            std::move(folder_in_archive), std::move(plugin_paths)};
}

ZipInspectionResult inspect_plugin_zip(const fs::path& zip_path) {
    return inspect_archive(zip_path).result;
}

}  // namespace twk
