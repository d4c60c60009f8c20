/*
 * Makes symbolic links and junctions and reports a refusal by the system as text, so that a test
 * can tell why it has no link to work on. On Windows each function checks afterwards that a
 * reparse point really exists, because a call's success alone is not taken as proof. Elsewhere
 * symbolic links go through the standard library and junctions are always declined.
 */
#include "links.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#include <system_error>
#include <vector>
#include <winioctl.h>
#endif

namespace twk::test {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

std::string system_text(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// Reads the attributes of the entry itself, not of a link's target. A path that cannot be read
// counts as no reparse point.
bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The mount-point form of REPARSE_DATA_BUFFER, which MinGW's headers lack.
struct MountPointData {
    // These fields take 16 bytes with no padding, and the two names follow directly after them.
    // Offsets and lengths are in bytes, and offsets count from the end of this header.
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};

// Owns the handle and closes it once, which is why copying is ruled out.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

std::optional<std::string> make_symbolic_link(const fs::path& target, const fs::path& link,
                                              bool folder) {
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE lets a user without
    // administrator rights make one in developer mode; systems before Windows
    // 10 1703 refuse the flag, so the call is made again without it.
    constexpr DWORD ALLOW_UNPRIVILEGED = 0x2;
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | ALLOW_UNPRIVILEGED) &&
        !::CreateSymbolicLinkW(link.c_str(), target.c_str(), kind)) {
        // The error is that of the second attempt, made without the flag.
        return "CreateSymbolicLinkW makes no link here: " + system_text(::GetLastError());
    }
    if (!is_reparse_point(link)) {
        return "CreateSymbolicLinkW reported success and made nothing (Wine 8)";
    }
    return std::nullopt;
}

std::optional<std::string> make_junction(const fs::path& target, const fs::path& link) {
    const std::wstring print = fs::absolute(target).make_preferred().wstring();
    const std::wstring substitute = L"\\??\\" + print;
    // Both names with their NULs, the substitute name first.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(MountPointData) + names);
    MountPointData header{};
    header.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // Counts the four offset and length fields (8 bytes) and the names, but not the tag, this
    // length or the reserved word. For the target C:\a the names take (8 + 1 + 4 + 1) * 2 = 28
    // bytes, so this is 36, the substitute length 16, the print offset 18 and the print length 8;
    // the lengths leave out the NULs.
    header.data_length = static_cast<WORD>(8 + names);
    header.substitute_offset = 0;
    header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    header.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    header.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.c_str(),
                (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof header + header.print_offset, print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));

    // A junction is an existing empty folder given a reparse point, so the folder comes first.
    if (!::CreateDirectoryW(link.c_str(), nullptr)) {
        return "cannot make the junction's folder: " + system_text(::GetLastError());
    }
    DWORD error = 0;
    {
        // Opened without sharing, so the handle must be closed by the end of this block before the
        // folder can be removed below.
        Handle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
        DWORD ignored = 0;
        if (!folder.valid() ||
            !::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                               static_cast<DWORD>(buffer.size()), nullptr, 0, &ignored, nullptr)) {
            // Read before the handle's destructor runs, as CloseHandle could change the last
            // error.
            error = ::GetLastError();
        }
    }
    if (error != 0 || !is_reparse_point(link)) {
        ::RemoveDirectoryW(link.c_str());
        return "no junction can be made here (FSCTL_SET_REPARSE_POINT: " +
               (error != 0 ? system_text(error) : std::string("no reparse point made")) + ")";
    }
    return std::nullopt;
}

#else

// The folder flag has no use here, as POSIX links have no kinds. A failure throws instead of
// giving a reason.
std::optional<std::string> make_symbolic_link(const fs::path& target, const fs::path& link, bool) {
    fs::create_symlink(target, link);
    return std::nullopt;
}

std::optional<std::string> make_junction(const fs::path&, const fs::path&) {
    return "junctions are Windows' own";
}

#endif

}  // namespace twk::test
