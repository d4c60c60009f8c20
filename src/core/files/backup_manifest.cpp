/*
 * Turns backup manifests into JSON and back, and finds, names and orders the backups in a target
 * folder. Writing goes from manifest_json to a file; reading goes through parse_manifest, which
 * reports malformed or contradictory content as one damage error. An id names either a folder or a
 * numbered manifest inside a folder, and the listing, lookup and naming functions share the same
 * number rules so that ids stay unambiguous. New folders are claimed by creating them, with a
 * retry when the name is taken.
 */
#include "core/files/backup_manifest.h"

#include "core/archive/plugin_name.h"
#include "core/files/backup.h"
#include "core/files/file_bytes.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;
using nlohmann::json;
// Written with keys in the order given, for people reading the file.
using ordered = nlohmann::ordered_json;

namespace {

// parse_manifest refuses every other number, so raising this makes manifests already on disk
// unreadable unless the reader accepts both.
constexpr int MANIFEST_FORMAT = 1;

// A name that stays inside the folder it is joined to, on every platform.
bool is_plain_name(std::string_view name) {
    // The explicit length 4 keeps the zero byte in the searched set; without it the view would end
    // after the colon.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Uppercase digits are refused, so a digest has one spelling and can be compared as text.
bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// An absent value is written as null and its key stays, because parse_manifest looks up nearly
// every key with at(), which throws when the key is missing.
ordered optional_text(const std::optional<std::string>& text) {
    return text ? ordered(*text) : ordered(nullptr);
}

std::optional<std::string> read_optional_text(const json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    // A value that is neither null nor a string throws a json exception, which parse_manifest
    // reports as damage.
    return value.get<std::string>();
}

// The number n of manifest.<n>.json, 0 for manifest.json; nothing for any
// other name.
std::optional<unsigned> manifest_number(const std::string& name) {
    if (name == "manifest.json") {
        return 0u;
    }
    constexpr std::string_view prefix = "manifest.";
    constexpr std::string_view suffix = ".json";
    // Prefix and suffix take 14 characters, so a longer name has at least one character between
    // them: "manifest..json" is refused here, and reading *first below is valid.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size() - suffix.size();
    unsigned number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // Gives each number a single spelling: "manifest.2.json" is 2, while "manifest.02.json",
    // "manifest.0.json", "manifest.2x.json" and a number too large for unsigned are not manifests.
    if (error != std::errc() || end != last || number == 0 || *first == '0') {
        return std::nullopt;
    }
    return number;
}

struct NumberedManifest {
    unsigned number;
    fs::path file;
};

std::vector<NumberedManifest> manifests_in(const fs::path& folder) {
    std::vector<NumberedManifest> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        if (const auto number = manifest_number(path_to_utf8(entry.path().filename()))) {
            found.push_back({*number, entry.path()});
        }
    }
    // Directory iteration has no set order. Callers take front() as the folder's earliest
    // operation and back() as its latest, which holds after this sort.
    std::sort(found.begin(), found.end(), [](const NumberedManifest& a, const NumberedManifest& b) {
        return a.number < b.number;
    });
    return found;
}

// "<stamp>.<n>" sorts after "<stamp>" and by its number: .2 before .10.
struct FolderOrder {
    // The defaulted comparison goes through the members in declaration order, so base must stay
    // before number.
    std::string base;
    unsigned number = 0;
    auto operator<=>(const FolderOrder&) const = default;
};

// Splits at the last dot when a plain positive number follows: "S.10" gives {"S", 10}. Otherwise
// the whole name becomes the base with number 0, as for "S", "S.01", "S.x" or ".5".
FolderOrder folder_order(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
        name[dot + 1] == '0') {
        return {std::string(name), 0};
    }
    unsigned number = 0;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data() + dot + 1, last, number);
    if (error != std::errc() || end != last) {
        return {std::string(name), 0};
    }
    return {std::string(name.substr(0, dot)), number};
}

// Joins what folder_order splits. Number 0 adds no suffix, so a folder's manifest.json goes by the
// folder's own name.
std::string entry_id(const std::string& folder_name, unsigned number) {
    return number == 0 ? folder_name : folder_name + "." + std::to_string(number);
}

std::vector<BackupEntry> folder_entries(const fs::path& folder) {
    const std::string name = path_to_utf8(folder.filename());
    std::vector<BackupEntry> entries;
    for (const NumberedManifest& manifest : manifests_in(folder)) {
        entries.push_back({entry_id(name, manifest.number), folder, manifest.file});
    }
    if (entries.empty()) {
        // A folder without a manifest still counts as a backup, with no manifest file. The result
        // is therefore not empty, and callers use front() and back() without checking.
        entries.push_back({name, folder, std::nullopt});
    }
    return entries;
}

// The folders directly in the backups folder (links are not followed: a
// restore reads nothing outside it), sorted by name.
std::vector<fs::path> backup_folders(const fs::path& target) {
    const fs::path parent = backups_folder(target);
    std::vector<fs::path> folders;
    // A target with no backups folder gives an empty list rather than an error. A link in that
    // place is treated the same way.
    if (!fs::is_directory(fs::symlink_status(parent))) {
        return folders;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return folder_order(path_to_utf8(a.filename())) < folder_order(path_to_utf8(b.filename()));
    });
    return folders;
}

// YYYYMMDD_HHMMSS, the time stamp of the installer's backup folder names.
bool is_time_stamp(std::string_view name) {
    if (name.size() != 15 || name[8] != '_') {
        return false;
    }
    // Checks the shape and not the calendar: digits everywhere except at index 8.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != 8 && (name[i] < '0' || name[i] > '9')) {
            return false;
        }
    }
    return true;
}

// The names the installer gives its backup folders: the time stamp, or the
// stamp and a number for the later operations of the same second.
bool is_stamp_name(std::string_view name) {
    // "S.3" is judged by its base S. "S.03" is not split, so its 18 characters fail the length
    // check.
    const FolderOrder order = folder_order(name);
    return is_time_stamp(order.base);
}

[[noreturn]] void throw_damaged(const fs::path& file) {
    throw InstallerError("备份清单已损坏：" + display_path(file));
}

}  // namespace

std::string manifest_json(const BackupManifest& manifest) {
    ordered archive = nullptr;
    if (manifest.archive_path) {
        // The digest is null when the archive's path is known but no hash was obtained; the reader
        // accepts that.
        archive = {{"path", *manifest.archive_path},
                   {"sha256", optional_text(manifest.archive_sha256)}};
    }
    // nlohmann turns a braced list into an object when each element is a pair starting with a
    // string, so a new entry must keep that form or the whole list becomes an array.
    const ordered document = {
        {"format", MANIFEST_FORMAT},
        {"operation", manifest.operation},
        {"plugin_name", manifest.package_dir_name},
        {"init_py",
         {{"existed", manifest.init_py_existed},
          {"copy", optional_text(manifest.init_py_copy)},
          {"sha256", optional_text(manifest.init_py_sha256)}}},
        {"plugin_dir",
         {{"existed", manifest.plugin_dir_existed},
          {"copy",
           manifest.plugin_dir_existed ? ordered(manifest.package_dir_name) : ordered(nullptr)}}},
        {"archive", archive},
        {"restored_from", optional_text(manifest.restored_from)},
        {"record", optional_text(manifest.install_record)},
        {"program", {{"name", manifest.program_name}, {"version", manifest.program_version}}},
        {"time", manifest.time},
    };
    // Names that are no valid UTF-8 (possible on POSIX) must not stop the backup.
    return document.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

// Returns a manifest whose fields have been checked against each other, so callers need not repeat
// those checks. The file path serves the error message and is not opened here.
BackupManifest parse_manifest(std::string_view json_text, const fs::path& file) {
    BackupManifest manifest;
    try {
        const json document = json::parse(json_text);
        // Checked before the other fields, so that content in another format is not read by this
        // one's rules.
        if (document.at("format").get<int>() != MANIFEST_FORMAT) {
            throw_damaged(file);
        }
        manifest.operation = document.at("operation").get<std::string>();
        manifest.package_dir_name = document.at("plugin_name").get<std::string>();
        const json& init_py = document.at("init_py");
        manifest.init_py_existed = init_py.at("existed").get<bool>();
        manifest.init_py_copy = read_optional_text(init_py.at("copy"));
        manifest.init_py_sha256 = read_optional_text(init_py.at("sha256"));
        const json& plugin_dir = document.at("plugin_dir");
        manifest.plugin_dir_existed = plugin_dir.at("existed").get<bool>();
        // Kept out of the manifest because it carries nothing new: it must equal the plug-in name
        // when the folder existed and be null when it did not.
        const std::optional<std::string> plugin_copy = read_optional_text(plugin_dir.at("copy"));
        const json& archive = document.at("archive");
        if (!archive.is_null()) {
            manifest.archive_path = archive.at("path").get<std::string>();
            manifest.archive_sha256 = read_optional_text(archive.at("sha256"));
        }
        manifest.restored_from = read_optional_text(document.at("restored_from"));
        // Manifests of earlier versions have no record.
        if (document.contains("record")) {
            manifest.install_record = read_optional_text(document.at("record"));
        }
        manifest.program_name = document.at("program").at("name").get<std::string>();
        manifest.program_version = document.at("program").at("version").get<std::string>();
        manifest.time = document.at("time").get<std::string>();

        // Copies named anywhere but in the folder itself, or records that
        // contradict each other, are damage whatever caused them.
        const bool consistent =
            (manifest.operation == "install" || manifest.operation == "uninstall" ||
             manifest.operation == "restore") &&
            !plugin_dir_name_problem(manifest.package_dir_name, text::NATIVE_PATH_STYLE) &&
            manifest.init_py_existed == manifest.init_py_copy.has_value() &&
            (!manifest.init_py_copy ||
             (is_plain_name(*manifest.init_py_copy) && manifest.init_py_sha256 &&
              is_sha256_text(*manifest.init_py_sha256))) &&
            (!manifest.install_record ||
             (manifest.operation == "install" && is_plain_name(*manifest.install_record))) &&
            plugin_copy == (manifest.plugin_dir_existed
                                ? std::optional<std::string>(manifest.package_dir_name)
                                : std::nullopt);
        // For example, init.py marked as existing with a null copy is refused, and so is a restore
        // that names an install record.
        if (!consistent) {
            throw_damaged(file);
        }
    } catch (const json::exception&) {
        // Broken syntax, a missing key and a value of the wrong type all arrive here.
        throw_damaged(file);
    }
    return manifest;
}

BackupManifest read_manifest(const fs::path& file) {
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const fs::filesystem_error&) {
        // To the caller, a file that cannot be read is the same as one with bad content.
        throw_damaged(file);
    }
    return parse_manifest(text, file);
}

void write_manifest(const fs::path& file, const BackupManifest& manifest) {
    platform::replace_file_contents(file, manifest_json(manifest));
}

namespace {

// Whether `id` names no backup yet: no folder or other entry of that name, and
// for "<stamp>.<n>" no manifest.<n>.json of an earlier version in <stamp>.
bool id_is_free(const fs::path& parent, const std::string& stamp, unsigned number) {
    const std::string id = entry_id(stamp, number);
    // symlink_status does not follow links, so a dangling link also counts as taking the name.
    if (fs::exists(fs::symlink_status(parent / path_from_utf8(id)))) {
        return false;
    }
    // If S holds manifest.1.json, a new folder S.1 would get the same id, and find_backup_entry,
    // which tries folders first, would no longer reach the older backup.
    return number == 0 ||
           !fs::exists(fs::symlink_status(parent / path_from_utf8(stamp) /
                                          ("manifest." + std::to_string(number) + ".json")));
}

}  // namespace

fs::path next_backup_folder(const fs::path& target) {
    return next_backup_folder(target, timestamp_string());
}

// Takes the first free number: with S and S.1 in use it gives S.2. It creates nothing, so the name
// may be taken before the caller uses it.
fs::path next_backup_folder(const fs::path& target, std::string_view stamp_text) {
    const fs::path parent = backups_folder(target);
    const std::string stamp(stamp_text);
    unsigned number = 0;
    while (!id_is_free(parent, stamp, number)) {
        ++number;
    }
    return parent / path_from_utf8(entry_id(stamp, number));
}

fs::path create_backup_folder(const fs::path& target) {
    // create_directory makes one level and fails when the parent is missing.
    ensure_directory(backups_folder(target));
    // Made with one call that fails when the name is taken, so that two
    // operations never share a folder, whatever runs beside this one.
    for (;;) {
        const fs::path folder = next_backup_folder(target);
        // Returns false when the folder already exists; the loop then works out a name again from
        // the current time. Other failures throw and end the loop.
        if (fs::create_directory(folder)) {
            return folder;
        }
    }
}

// Local time without an offset, for display. Backups are ordered by folder name and manifest
// number, not by this text.
std::string manifest_time_now() {
    const std::tm now = platform::local_time_now();
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &now);
    return std::string(buffer, length);
}

// An unknown operation is returned as it is.
std::string operation_text(std::string_view operation) {
    return operation == "install"     ? "安装"
           : operation == "uninstall" ? "卸载"
           : operation == "restore"   ? "恢复"
                                      : std::string(operation);
}

fs::path backups_folder(const fs::path& target) {
    return target / path_from_utf8(BACKUP_FOLDER_NAME);
}

std::vector<BackupEntry> backup_folder_entries(const fs::path& folder) {
    return folder_entries(folder);
}

std::vector<BackupEntry> list_backup_entries(const fs::path& target) {
    std::vector<BackupEntry> entries;
    for (const fs::path& folder : backup_folders(target)) {
        std::vector<BackupEntry> more = folder_entries(folder);
        entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return entries;
}

BackupEntry find_backup_entry(const fs::path& target, std::string_view id) {
    const fs::path parent = backups_folder(target);
    const auto not_found = [&] {
        return InstallerError("找不到备份：" + display_path(parent / path_from_utf8(id)));
    };
    // The id is checked before it is used for any lookup: with a separator or ".." it could lead
    // out of the backups folder.
    if (!is_plain_name(id)) {
        throw not_found();
    }
    const fs::path folder = parent / path_from_utf8(id);
    // A folder of exactly this name wins over a numbered manifest, and its lowest-numbered entry
    // is the one returned.
    if (fs::is_directory(fs::symlink_status(folder))) {
        return folder_entries(folder).front();
    }
    // "<folder name>.<n>": the operation of manifest.<n>.json in that folder.
    const std::size_t dot = id.rfind('.');
    // "S.1" is looked up as manifest.1.json in S, once no folder S.1 was found. A dot at the start
    // leaves no folder name to look in.
    if (dot != std::string_view::npos && dot > 0) {
        const fs::path stamp_folder = parent / path_from_utf8(id.substr(0, dot));
        const std::string manifest_name = "manifest." + std::string(id.substr(dot + 1)) + ".json";
        // manifest_number refuses suffixes such as "01" or "x", so an id is accepted in the one
        // spelling that entry_id produces.
        if (manifest_number(manifest_name) && fs::is_directory(fs::symlink_status(stamp_folder)) &&
            fs::is_regular_file(fs::symlink_status(stamp_folder / manifest_name))) {
            return {std::string(id), stamp_folder, stamp_folder / manifest_name};
        }
    }
    throw not_found();
}

BackupEntry newest_backup_entry(const fs::path& target) {
    std::vector<fs::path> folders = backup_folders(target);
    // A folder with another name, such as "old", would sort after the digits of a stamp and be
    // mistaken for the newest.
    std::erase_if(folders, [](const fs::path& folder) {
        return !is_stamp_name(path_to_utf8(folder.filename()));
    });
    if (folders.empty()) {
        throw InstallerError("目标文件夹中没有备份：" + display_path(backups_folder(target)));
    }
    // The last folder's highest-numbered manifest. back() is valid on both: the folder list was
    // checked above, and folder_entries gives at least one entry.
    return folder_entries(folders.back()).back();
}

}  // namespace twk
