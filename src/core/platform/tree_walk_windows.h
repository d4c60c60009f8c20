#pragma once

// Walking a folder tree with FindFirstFileW, links and junctions never
// followed, for the Windows platform units.
#include <windows.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace twk::platform {

enum class WalkedKind { file, link, folder };

// Visits everything below `folder`: in each folder first the entries that are
// not folders (files, and links or junctions, which are not entered), then
// each sub-folder's tree followed by the sub-folder itself, so that a folder
// comes after what it holds. `visit(path, kind)` returns true to end the walk
// at once; then walk_below returns true. A folder that cannot be listed is
// handed to `unlisted(folder)` right after the failed call (GetLastError
// tells why) and passed over when that returns.
template <class Visit, class Unlisted>
bool walk_below(const std::filesystem::path& folder, Visit&& visit, Unlisted&& unlisted) {
    WIN32_FIND_DATAW data{};
    const HANDLE found = ::FindFirstFileW((folder / L"*").c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) {
        unlisted(folder);
        return false;
    }
    std::vector<std::filesystem::path> folders;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::filesystem::path entry = folder / data.cFileName;
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
            folders.push_back(entry);
        } else if (visit(entry, link ? WalkedKind::link : WalkedKind::file)) {
            ::FindClose(found);
            return true;
        }
    } while (::FindNextFileW(found, &data));
    ::FindClose(found);
    for (const std::filesystem::path& sub : folders) {
        if (walk_below(sub, visit, unlisted) || visit(sub, WalkedKind::folder)) {
            return true;
        }
    }
    return false;
}

}  // namespace twk::platform
