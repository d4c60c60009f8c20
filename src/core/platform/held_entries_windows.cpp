// Files and folders that another program holds open: Windows refuses to
// rename or remove them, and refuses to rename a folder that holds one.
#include "core/platform/platform.h"
#include "core/platform/tree_walk_windows.h"
#include "core/platform/wide_text_windows.h"

#include <windows.h>

#include <restartmanager.h>
#include <string>
#include <utility>
#include <vector>

namespace twk::platform {

namespace fs = std::filesystem;

namespace {

// Whether another program's handle keeps `path` from being deleted, which is
// also what keeps it (or a folder above it) from being renamed: asking for
// delete access while sharing everything fails only on such a handle.
bool held(const fs::path& path) {
    const HANDLE handle = ::CreateFileW(
        path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(handle);
    return false;
}

// Depth first, files before the folder that holds them: the file a program
// has open is the one worth naming. A folder that cannot be listed is passed
// over.
std::optional<fs::path> first_held(const fs::path& folder) {
    std::optional<fs::path> found;
    walk_below(
        folder,
        [&](const fs::path& entry, WalkedKind) {
            if (held(entry)) {
                found = entry;
            }
            return found.has_value();
        },
        [](const fs::path&) {});
    if (!found && held(folder)) {
        found = folder;
    }
    return found;
}

template <typename Fn>
Fn find_function(HMODULE module, const char* name) {
    // Through void(*)() so the compiler accepts the change of signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

std::string executable_name(DWORD process_id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) {
        return {};
    }
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL ok = ::QueryFullProcessImageNameW(process, 0, path.data(), &size);
    ::CloseHandle(process);
    if (!ok) {
        return {};
    }
    path.resize(size);
    return narrow(fs::path(path).filename().wstring());
}

// The programs that hold `file` open, as the Restart Manager sees them. It is
// loaded from the system folder only when needed; where it is missing or
// answers nothing (Wine), the list is empty.
std::vector<std::string> holders_of(const fs::path& file) {
    const HMODULE manager =
        ::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (manager == nullptr) {
        return {};
    }
    using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using RegisterResources =
        DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
    using EndSession = DWORD(WINAPI*)(DWORD);
    const auto start = find_function<StartSession>(manager, "RmStartSession");
    const auto add = find_function<RegisterResources>(manager, "RmRegisterResources");
    const auto list = find_function<GetList>(manager, "RmGetList");
    const auto end = find_function<EndSession>(manager, "RmEndSession");
    std::vector<std::string> names;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start == nullptr || add == nullptr || list == nullptr || end == nullptr ||
        start(&session, 0, key) != ERROR_SUCCESS) {
        ::FreeLibrary(manager);
        return names;
    }
    LPCWSTR files[] = {file.c_str()};
    std::vector<RM_PROCESS_INFO> processes;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    DWORD result = ERROR_MORE_DATA;
    if (add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // The list can grow between the two calls.
        for (int attempt = 0; attempt < 3 && result == ERROR_MORE_DATA; ++attempt) {
            processes.resize(needed);
            count = needed;
            result = list(session, &needed, &count, processes.data(), &reasons);
        }
    }
    if (result == ERROR_SUCCESS) {
        for (UINT i = 0; i < count && i < processes.size(); ++i) {
            const std::string app = narrow(processes[i].strAppName);
            const std::string exe = executable_name(processes[i].Process.dwProcessId);
            if (exe.empty() || app == exe) {
                names.push_back(app.empty() ? exe : app);
            } else if (app.empty()) {
                names.push_back(exe);
            } else {
                names.push_back(app + "（" + exe + "）");
            }
        }
    }
    end(session);
    ::FreeLibrary(manager);
    return names;
}

}  // namespace

void rename_entry(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        throw fs::filesystem_error(
            "cannot rename", from, to,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
}

std::optional<HeldEntry> find_held_entry(const fs::path& folder) {
    std::optional<fs::path> entry = first_held(folder);
    if (!entry) {
        return std::nullopt;
    }
    return HeldEntry{*entry, holders_of(*entry)};
}

bool is_transient_hold(const std::error_code& error) {
    if (error.category() != std::system_category()) {
        return false;
    }
    // A folder with an open file inside refuses to be renamed as "access
    // denied"; a file opened without sharing as a sharing violation.
    switch (error.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return true;
        default:
            return false;
    }
}

}  // namespace twk::platform
