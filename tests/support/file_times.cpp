/*
 * Reads and sets a file's access and modification times in nanoseconds since 1970, with one
 * implementation for Windows and one for POSIX systems. On Windows both functions open a handle
 * through open_for_times and convert between FILETIME and nanoseconds; elsewhere they use stat or
 * lstat and utimensat. In either case follow_links decides whether a link or its target is meant.
 */
#include "file_times.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <stdexcept>
#include <string>
#include <system_error>

namespace twk::test {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// FILETIME counts 100 ns from 1601.
constexpr std::int64_t EPOCH_DIFFERENCE_100NS = 116'444'736'000'000'000;

std::int64_t to_ns(FILETIME time) {
    // The high half is widened to 64 bits before the shift, which a 32-bit DWORD could not hold.
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    return (ticks - EPOCH_DIFFERENCE_100NS) * 100;
}

FILETIME from_ns(std::int64_t ns) {
    // The division drops what is finer than a tick: 250 ns becomes 2 ticks after the epoch and
    // reads back as 200 ns.
    const auto ticks = static_cast<std::uint64_t>(ns / 100 + EPOCH_DIFFERENCE_100NS);
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

HANDLE open_for_times(const fs::path& path, DWORD access, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders too
    if (!follow_links) {
        // Opens the link itself; without this flag Windows would go on to its target.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    // Sharing all three kinds of access lets the open succeed beside other handles that are
    // reading, writing or deleting the file.
    const HANDLE file =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw fs::filesystem_error(
            "cannot open for its times", path,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    return file;
}

}  // namespace

FileStamp file_stamp(const fs::path& path, bool follow_links) {
    const HANDLE file = open_for_times(path, FILE_READ_ATTRIBUTES, follow_links);
    FILETIME access{};
    FILETIME modification{};
    const BOOL read = GetFileTime(file, nullptr, &access, &modification);
    // Closed before the result is looked at, so that the throw below leaks no handle.
    CloseHandle(file);
    if (!read) {
        throw std::runtime_error("cannot read the times of " + path.string());
    }
    // The permissions come from a second lookup by path, which has to follow links just as the
    // handle did.
    const fs::perms mode =
        follow_links ? fs::status(path).permissions() : fs::symlink_status(path).permissions();
    return {to_ns(access), to_ns(modification), static_cast<unsigned>(mode)};
}

void set_file_times(const fs::path& path, std::int64_t access_ns, std::int64_t modification_ns,
                    bool follow_links) {
    const HANDLE file = open_for_times(path, FILE_WRITE_ATTRIBUTES, follow_links);
    const FILETIME access = from_ns(access_ns);
    const FILETIME modification = from_ns(modification_ns);
    // The null pointer stands for the creation time, which is left as it is.
    const BOOL set = SetFileTime(file, nullptr, &access, &modification);
    CloseHandle(file);
    if (!set) {
        throw std::runtime_error("cannot set the times of " + path.string());
    }
}

#else

FileStamp file_stamp(const fs::path& path, bool follow_links) {
    struct stat info {};
    const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        throw fs::filesystem_error("cannot read its times", path,
                                   std::error_code(errno, std::generic_category()));
    }
    const auto ns = [](const timespec& time) {
        return seconds_ns(time.tv_sec) + static_cast<std::int64_t>(time.tv_nsec);
    };
    // The mask drops the file-type bits, so a regular file's 0100644 is given as 0644.
    return {ns(info.st_atim), ns(info.st_mtim), static_cast<unsigned>(info.st_mode & 07777)};
}

void set_file_times(const fs::path& path, std::int64_t access_ns, std::int64_t modification_ns,
                    bool follow_links) {
    const auto as_timespec = [](std::int64_t ns) {
        // For example, 1'500'000'000 ns becomes 1 s and 500'000'000 ns.
        return timespec{static_cast<time_t>(ns / 1'000'000'000),
                        static_cast<long>(ns % 1'000'000'000)};
    };
    const timespec times[2] = {as_timespec(access_ns), as_timespec(modification_ns)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        throw fs::filesystem_error("cannot set its times", path,
                                   std::error_code(errno, std::generic_category()));
    }
}

#endif

}  // namespace twk::test
