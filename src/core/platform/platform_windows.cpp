#include "core/platform/platform.h"
#include "core/platform/tree_walk_windows.h"
#include "core/platform/wide_text_windows.h"
#include "core/text/random_name.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <system_error>
#include <utility>
#include <vector>
#include <winioctl.h>

namespace twk::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_last_error(const char* what, const fs::path& path) {
    const DWORD error = ::GetLastError();
    throw fs::filesystem_error(what, path,
                               std::error_code(static_cast<int>(error), std::system_category()));
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    bool close() {
        bool ok = true;
        if (valid()) {
            ok = ::CloseHandle(handle_) != 0;
        }
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle_;
};

}  // namespace

fs::path executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw_last_error("cannot read the executable's path", fs::path());
        }
        if (length < buffer.size()) {
            return fs::path(std::wstring(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(length);
    return narrow(value);
}

fs::path platform_home_folder() {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
    if (FAILED(result) || folder == nullptr) {
        ::CoTaskMemFree(folder);
        throw std::system_error(static_cast<int>(result), std::system_category(),
                                "no home folder is recorded for the current user");
    }
    fs::path home(folder);
    ::CoTaskMemFree(folder);
    return home;
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_s(&local, &now);
    return local;
}

namespace {

// As check_file_writable, given the file's attributes already read.
void check_writable(const fs::path& path, DWORD attributes) {
    // The read-only attribute is looked at first: a process the system lets
    // open such a file for writing (with backup rights, or Wine run as root)
    // would still fail to replace it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        throw_last_error("cannot open file for writing", path);
    }
    Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) {
        throw_last_error("cannot open file for writing", path);
    }
}

}  // namespace

void check_file_writable(const fs::path& path) {
    check_writable(path, ::GetFileAttributesW(path.c_str()));
}

void replace_file_contents(const fs::path& target, std::string_view bytes) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // Read-only or held open without write sharing: refuse before writing.
        check_writable(target, attributes);
    }

    fs::path temporary = target;
    temporary += L".twk-" + widen(text::random_base36(10)) + L".tmp";
    Handle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        throw_last_error("cannot create file", temporary);
    }
    try {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(out.get(), bytes.data(), chunk, &written, nullptr)) {
                throw_last_error("cannot write file", temporary);
            }
            bytes.remove_prefix(written);
        }
        if (!::FlushFileBuffers(out.get())) {
            throw_last_error("cannot flush file", temporary);
        }
        if (!out.close()) {
            throw_last_error("cannot close file", temporary);
        }
        // One rename over the old file, which the system does in one step
        // (Windows and Wine alike), so that a kill at any moment leaves the old
        // or the new file. ReplaceFileW is not that under Wine: it moves the
        // old file aside first (rf*.tmp), and a kill there leaves no init.py.
        // The old file's attributes (hidden, say) go over to the new one.
        if (exists) {
            ::SetFileAttributesW(temporary.c_str(), attributes);
        }
        const DWORD how = MOVEFILE_WRITE_THROUGH | (exists ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!::MoveFileExW(temporary.c_str(), target.c_str(), how)) {
            throw_last_error("cannot replace file", target);
        }
    } catch (...) {
        out.close();
        ::DeleteFileW(temporary.c_str());
        throw;
    }
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
    const HANDLE handle =
        ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 correctly whatever its code page.
        const std::wstring wide = widen(text);
        DWORD written = 0;
        return ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr) != 0;
    }
    // Files and pipes receive UTF-8.
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

bool standard_stream_is_terminal(StandardStream stream) {
    const HANDLE handle =
        ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

std::vector<std::string> command_line_arguments(int /*argc*/, char** /*argv*/) {
    // argv holds the arguments in the ANSI code page; the wide command line
    // keeps every character.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        throw_last_error("cannot read the command line", fs::path());
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

void copy_file_contents(const fs::path& source, const fs::path& destination) {
    // A folder is named as one (the standard library would say "Invalid
    // argument"), as reading it says on POSIX.
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw fs::filesystem_error("cannot copy file", source, destination,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    // CopyFileW reports the system's own error, a full disk included.
    fs::copy_file(source, destination, fs::copy_options::none);
}

void copy_times_and_read_only(const fs::path& source, const fs::path& destination) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Backup semantics lets folders be opened too.
    Handle from(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!from.valid()) {
        throw_last_error("cannot open file", source);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(from.get(), &info)) {
        throw_last_error("cannot read file times", source);
    }
    {
        Handle to(::CreateFileW(destination.c_str(), FILE_WRITE_ATTRIBUTES, share, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!to.valid()) {
            throw_last_error("cannot open file", destination);
        }
        if (!::SetFileTime(to.get(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
            throw_last_error("cannot set file times", destination);
        }
    }
    const DWORD current = ::GetFileAttributesW(destination.c_str());
    if (current == INVALID_FILE_ATTRIBUTES) {
        throw_last_error("cannot read file attributes", destination);
    }
    const DWORD wanted =
        (current & ~FILE_ATTRIBUTE_READONLY) | (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    if (wanted != current && !::SetFileAttributesW(destination.c_str(), wanted)) {
        throw_last_error("cannot set file attributes", destination);
    }
}

bool is_link(const fs::path& path) {
    WIN32_FIND_DATAW data{};
    const HANDLE found = ::FindFirstFileW(path.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(found);
    // For a reparse point the tag tells links and junctions from other kinds.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

void remove_entry(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    if (!error) {
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (::SetFileAttributesW(path.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable)) {
            std::error_code again;
            fs::remove(path, again);
            if (!again) {
                return;
            }
            ::SetFileAttributesW(path.c_str(), attributes);
        }
    }
    throw fs::filesystem_error("cannot remove", path, error);
}

void remove_link(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw_last_error("cannot remove link", path);
    }
    // A link to a folder and a junction are removed as folders, the rest as files.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryW(path.c_str())
                             : ::DeleteFileW(path.c_str());
    if (!removed) {
        throw_last_error("cannot remove link", path);
    }
}

void copy_link(const fs::path& source, const fs::path& destination) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD as_link = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    // The reparse data, taken over unread, makes the same link or junction.
    std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    {
        Handle from(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES, share, nullptr,
                                  OPEN_EXISTING, as_link, nullptr));
        if (!from.valid() ||
            !::DeviceIoControl(from.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                               static_cast<DWORD>(data.size()), &size, nullptr)) {
            throw_last_error("cannot read link", source);
        }
    }
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder) {
        if (!::CreateDirectoryW(destination.c_str(), nullptr)) {
            throw_last_error("cannot create link", destination);
        }
    } else {
        Handle created(::CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created.valid()) {
            throw_last_error("cannot create link", destination);
        }
    }
    Handle to(::CreateFileW(destination.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            as_link, nullptr));
    DWORD ignored = 0;
    if (!to.valid() || !::DeviceIoControl(to.get(), FSCTL_SET_REPARSE_POINT, data.data(), size,
                                          nullptr, 0, &ignored, nullptr)) {
        const DWORD error = ::GetLastError();
        to.close();
        if (folder) {
            ::RemoveDirectoryW(destination.c_str());
        } else {
            ::DeleteFileW(destination.c_str());
        }
        ::SetLastError(error);
        throw_last_error("cannot create link", destination);
    }
}

std::string read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw_last_error("cannot open file", path);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw fs::filesystem_error("cannot read file", path,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    Handle in(::CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        throw_last_error("cannot open file", path);
    }
    // A pipe or device name opens too; only a file on a disk is read.
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) {
        throw fs::filesystem_error("not a regular file", path,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    LARGE_INTEGER size{};
    ::GetFileSizeEx(in.get(), &size);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(
        static_cast<std::uintmax_t>(std::max<LONGLONG>(size.QuadPart, 0)), max_bytes)));
    constexpr DWORD CHUNK = 64 * 1024;
    while (bytes.size() < max_bytes) {
        const DWORD want =
            static_cast<DWORD>(std::min<std::uintmax_t>(CHUNK, max_bytes - bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        DWORD got = 0;
        if (!::ReadFile(in.get(), bytes.data() + at, want, &got, nullptr)) {
            throw_last_error("cannot read file", path);
        }
        bytes.resize(at + got);
        if (got == 0) {
            break;
        }
    }
    return bytes;
}

namespace {

// A folder's last write time as one count of 100 ns; nothing when it cannot
// be read.
std::optional<std::uint64_t> folder_write_time(const fs::path& folder) {
    const Handle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written{};
    if (!handle.valid() || !::GetFileTime(handle.get(), nullptr, nullptr, &written)) {
        return std::nullopt;
    }
    return (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
}

void set_folder_write_time(const fs::path& folder, std::uint64_t time) {
    const Handle handle(::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME written{static_cast<DWORD>(time & 0xFFFFFFFFu), static_cast<DWORD>(time >> 32)};
    if (handle.valid()) {
        ::SetFileTime(handle.get(), nullptr, nullptr, &written);
    }
}

}  // namespace

FolderLock::~FolderLock() {
    if (handle_ == NONE) {
        return;
    }
    const std::optional<std::uint64_t> at_release =
        folder_.empty() ? std::nullopt : folder_write_time(folder_);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // deletes the lock file
    if (at_release == locked_time_) {
        set_folder_write_time(folder_, restore_time_);
    }
}

std::optional<FolderLock> try_lock_folder(const fs::path& folder) {
    // A folder cannot carry a byte-range lock; a file in it can. The system
    // deletes it when the last handle closes, also when the process is killed.
    const fs::path where = folder.empty() ? fs::path(L".") : folder;
    const fs::path file = where / L".twk_installer.lock";
    const std::optional<std::uint64_t> before = folder_write_time(where);
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A lock file that is being deleted refuses every opener for a moment.
        const bool being_deleted = error == ERROR_DELETE_PENDING ||
                                   error == ERROR_SHARING_VIOLATION ||
                                   (error == ERROR_ACCESS_DENIED &&
                                    ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (being_deleted) {
            return std::nullopt;
        }
        ::SetLastError(error);
        throw_last_error("cannot open lock file", file);
    }
    Handle lock_file(handle);
    OVERLAPPED whole{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &whole)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            return std::nullopt;
        }
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
            return FolderLock();  // a file system without locks: work as before
        }
        ::SetLastError(error);
        throw_last_error("cannot lock file", file);
    }
    // Locked, but perhaps a file already on its way out: a newer one may be
    // locked by someone else.
    FILE_STANDARD_INFO info{};
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
        info.DeletePending) {
        return std::nullopt;
    }
    // Creating the lock file changed the folder's time; it is put back at
    // release when nothing else changed the folder.
    const std::optional<std::uint64_t> locked = folder_write_time(where);
    FolderLock lock = before && locked ? FolderLock(reinterpret_cast<std::intptr_t>(handle), where,
                                                    *before, *locked)
                                       : FolderLock(reinterpret_cast<std::intptr_t>(handle));
    // The lock owns the handle now.
    static_cast<void>(lock_file.release());
    return lock;
}

namespace {

// Flushes one file's or folder's data and metadata. FlushFileBuffers needs
// a handle with write access, which a read-only file refuses: its flag is
// cleared for the moment of the flush.
void flush_entry(const fs::path& path, bool folder) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    Handle handle(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool read_only = !folder && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (!handle.valid() && read_only &&
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        Handle writable(::CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
        const BOOL flushed = writable.valid() && ::FlushFileBuffers(writable.get());
        const DWORD error = ::GetLastError();
        writable.close();
        ::SetFileAttributesW(path.c_str(), attributes);
        if (!flushed) {
            ::SetLastError(error);
            throw_last_error("cannot flush file", path);
        }
        return;
    }
    if (!handle.valid() || !::FlushFileBuffers(handle.get())) {
        throw_last_error(folder ? "cannot flush folder" : "cannot flush file", path);
    }
}

void flush_below(const fs::path& folder) {
    walk_below(
        folder,
        [](const fs::path& entry, WalkedKind kind) {
            if (kind != WalkedKind::link) {
                flush_entry(entry, kind == WalkedKind::folder);
            }
            return false;
        },
        [](const fs::path& unlisted) { throw_last_error("cannot list folder", unlisted); });
}

}  // namespace

void flush_tree(const fs::path& folder) {
    const fs::path where = folder.empty() ? fs::path(L".") : folder;
    flush_below(where);
    flush_entry(where, true);
    const fs::path parent = fs::absolute(where).parent_path();
    if (!parent.empty() && parent != parent.root_path()) {
        flush_entry(parent, true);
    }
}

bool flushes_whole_volume(std::size_t /*entries*/) {
    return false;  // every file is flushed with FlushFileBuffers
}

void write_back_volume(const fs::path& /*folder*/) {}

void flush_folder(const fs::path& folder) {
    flush_entry(folder.empty() ? fs::path(L".") : folder, true);
}

void read_time_zone_once() {
    // The C runtime reads the zone at its first use only.
}

void ignore_broken_pipe() {
    // Windows ends no process for writing to a closed pipe.
}

}  // namespace twk::platform
