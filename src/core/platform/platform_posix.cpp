/*
 * Implements the platform interface with POSIX calls, with branches for macOS, Linux and glibc
 * where they differ. Failures of system calls mostly become filesystem errors that carry the errno
 * value and the path, while descriptors sit in a small owning class so that a throw closes them.
 * Writing a file goes through a temporary neighbour, a flush and a rename; copying and reading
 * check the file type before and after opening. Flushing a tree first counts its entries, then
 * flushes them singly or, on Linux, by the whole volume. Locks rest on an open folder descriptor,
 * which the lock object owns until it is destroyed.
 */
#include "core/platform/platform.h"
#include "core/text/random_name.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace twk::platform {

namespace fs = std::filesystem;

namespace {

// Takes the error as a value, so that errno is read at the call, before building the exception can
// change it. The generic category lets callers compare the code with std::errc, and lets
// copy_file_contents take the plain errno back out.
[[noreturn]] void throw_errno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns one descriptor and cannot be copied, so two objects never close the same number. A negative
// value, as a failed open returns, is accepted and never closed; callers test get() right after
// construction.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    int close() {
        int result = 0;
        // Forgetting the number, even when closing fails, makes a second call and the destructor
        // do nothing. Closing twice could hit an unrelated file that was given the same number
        // meanwhile. The result is returned because a late write error may show up only here.
        if (fd_ >= 0) {
            result = ::close(fd_);
            fd_ = -1;
        }
        return result;
    }

  private:
    int fd_;
};

// Loops because write may take fewer bytes than offered: of 10 bytes it may accept 4, and the next
// round offers the remaining 6. A call interrupted by a signal before writing anything is repeated
// with the same bytes. `path` serves only the error message.
void write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno("cannot write file", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// flush_folder where a failure to flush must not fail what already happened.
void sync_folder(const fs::path& folder) {
    try {
        flush_folder(folder);
    } catch (const fs::filesystem_error&) {
        // The rename it follows is done; the system writes the folder in time.
    }
}

}  // namespace

fs::path executable_path() {
#if defined(__APPLE__)
    uint32_t size = 0;
    // The first call, given no room, fails on purpose and stores the needed size in `size`; the
    // second one fills the buffer.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "executable path");
    }
    return fs::absolute(fs::path(buffer.data()));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

std::optional<std::string> environment_variable(const char* name) {
    // A variable that is set but empty gives an empty string, not nothing. The value is copied
    // because a later setenv may invalidate the pointer.
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

fs::path platform_home_folder() {
    // sysconf returns -1 when the system states no limit; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so that case, like an
    // empty folder field, is reported as ENOENT.
    if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
        throw std::system_error(error != 0 ? error : ENOENT, std::generic_category(),
                                "no home folder is recorded for the current user");
    }
    // pw_dir points into `buffer`, so the path must be copied out before the buffer goes.
    return fs::path(entry.pw_dir);
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

// Opens without O_TRUNC or O_CREAT, so the content stays as it is and a missing file is an error.
// The descriptor is closed again at once: this tells what held at that moment and reserves
// nothing.
void check_file_writable(const fs::path& path) {
    // A file that may not be written is refused as writing it in place would be.
    FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (probe.get() < 0) {
        throw_errno("cannot open file for writing", path, errno);
    }
}

void replace_file_contents(const fs::path& requested, std::string_view bytes) {
    // Write through a symbolic link rather than replacing the link itself.
    const fs::path target = fs::is_symlink(requested) ? fs::weakly_canonical(requested) : requested;

    // Only ENOENT means that a new file is to be made. Any other failure, such as a folder that
    // may not be searched, stops here before a temporary file exists.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        throw_errno("cannot access file", target, errno);
    }
    if (exists) {
        check_file_writable(target);
    }

    // The temporary file sits in the target's own folder because rename is atomic only within one
    // volume. O_EXCL makes the open fail if the name is already taken, so no other file is
    // overwritten.
    fs::path temporary = target;
    temporary += ".twk-" + text::random_base36(10) + ".tmp";
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0) {
        throw_errno("cannot create file", temporary, errno);
    }
    try {
        // The umask cuts the mode given to open, so an existing file's mode is set again: 0664
        // under umask 022 would otherwise come out as 0644. A new file keeps 0666 less the umask.
        if (exists) {
            ::fchmod(out.get(), mode);
            if (::geteuid() == 0) {
                // Keep the owner when an administrator edits a user's file.
                [[maybe_unused]] const int ignored =
                    ::fchown(out.get(), existing.st_uid, existing.st_gid);
            }
        }
        write_all(out.get(), bytes, temporary);
        // The data must reach the disk before the rename. In the other order a power cut could
        // leave the new name pointing at incomplete content.
        if (::fsync(out.get()) != 0) {
            throw_errno("cannot flush file", temporary, errno);
        }
        if (out.close() != 0) {
            throw_errno("cannot close file", temporary, errno);
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw_errno("cannot replace file", target, errno);
        }
    } catch (...) {
        // Reached only while the old file is still in place, since the rename is the last step
        // that can throw here. The original error is passed on after the temporary file is gone.
        out.close();
        ::unlink(temporary.c_str());
        throw;
    }
    // Outside the try block, because the new content is already in place. A bare file name has an
    // empty parent path, which flush_folder takes as the current folder.
    sync_folder(target.parent_path());
}

bool write_standard_stream(StandardStream stream, std::string_view text) {
    const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
    // Asking for the descriptor's flags fails when it is not open, which finds a missing stream
    // even for empty text.
    if (::fcntl(fd, F_GETFD) == -1) {
        return false;
    }
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failed write also gives false, and part of the text may already be out. With
            // SIGPIPE ignored, a reader that went away ends up here.
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool standard_stream_is_terminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

// Errors while copying are collected in `error` rather than thrown at once, so that one place
// closes and removes the destination. An already existing destination fails at the open with
// O_EXCL, before that cleanup, and is left untouched.
void copy_file_contents(const fs::path& source, const fs::path& destination) {
    const auto fail = [&](int error) {
        throw fs::filesystem_error("cannot copy file", source, destination,
                                   std::error_code(error, std::generic_category()));
    };
    // Checked before opening: opening a pipe for reading would wait for a writer.
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        fail(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // Non-blocking, and checked again once open: a pipe put in the file's
    // place meanwhile must neither block the copy nor be read.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) {
        fail(errno);
    }
    if (::fstat(in.get(), &info) != 0) {
        fail(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    FileDescriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
    if (out.get() < 0) {
        fail(errno);
    }
    // Small files, the usual case, need no large buffer filled first.
    constexpr std::size_t MAX_BUFFER = 256 * 1024;
    // One byte more than the file's size, kept between 4096 and 262,144: an empty file gets 4096,
    // one of 10,000 bytes gets 10,001, one of 1 MB gets 262,144. The size is only a hint, as the
    // loop reads until the end of the file.
    const std::size_t buffer_size =
        std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096, MAX_BUFFER);
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    int error = 0;
    while (error == 0) {
        const ssize_t got = ::read(in.get(), buffer.get(), buffer_size);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            // An interrupted read leaves `error` at 0, so the loop tries again; any other value
            // ends it.
            error = errno == EINTR ? 0 : errno;
            continue;
        }
        try {
            write_all(out.get(), std::string_view(buffer.get(), static_cast<std::size_t>(got)),
                      destination);
        } catch (const fs::filesystem_error& failure) {
            error = failure.code().value();
        }
    }
    // A failure to close counts as a failed copy, but does not hide an earlier error, which is
    // nearer the cause.
    if (out.close() != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(destination.c_str());
        fail(error);
    }
}

void copy_times_and_read_only(const fs::path& source, const fs::path& destination) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        throw_errno("cannot read file times", source, errno);
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0) {
        throw_errno("cannot set file times", destination, errno);
    }
    // Only the nine permission bits are carried over: a source of 04755 gives 0755. Unlike the
    // mode passed when the copy is created, chmod is not cut by the umask.
    if (::chmod(destination.c_str(), info.st_mode & 0777) != 0) {
        throw_errno("cannot set file permissions", destination, errno);
    }
}

bool is_link(const fs::path& path) {
    return fs::is_symlink(path);
}

void remove_entry(const fs::path& path) {
    // A path that does not exist is no error here: fs::remove returns false and the result is
    // dropped.
    fs::remove(path);
}

void remove_link(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        throw_errno("cannot remove link", path, errno);
    }
}

void copy_link(const fs::path& source, const fs::path& destination) {
    // The target's text is taken unresolved, so a relative "../a" stays "../a" and is then read
    // from the destination's folder.
    const fs::path target = fs::read_symlink(source);
    if (::symlink(target.c_str(), destination.c_str()) != 0) {
        throw_errno("cannot create link", destination, errno);
    }
    struct stat info {};
    if (::lstat(source.c_str(), &info) == 0) {
        // The link's own times; a file system that cannot set them loses nothing.
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

std::string read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
    // EINVAL stands for "neither file nor folder" and gets the message and code promised in the
    // header; the other errors keep their own code. It always throws, so the code after each call
    // runs only on success.
    const auto refuse = [&](int error) {
        if (error == EINVAL) {
            throw fs::filesystem_error("not a regular file", path,
                                       std::make_error_code(std::errc::invalid_argument));
        }
        throw_errno(error == EISDIR ? "cannot read file" : "cannot open file", path, error);
    };
    // Looked at before opening, which for a pipe would wait for a writer, and
    // again once open, in case something else took the file's place.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        refuse(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) {
        refuse(errno);
    }
    if (::fstat(in.get(), &info) != 0) {
        refuse(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uintmax_t>(static_cast<std::uintmax_t>(info.st_size), max_bytes)));
    constexpr std::size_t CHUNK = 64 * 1024;
    // The string grows by the piece to be read and is then cut to what arrived. With a limit of
    // 100,000 bytes, full reads ask for 65,536 and then 34,464. A longer file is cut at the limit
    // without an error, so a result of exactly `max_bytes` does not tell whether more follows.
    while (bytes.size() < max_bytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uintmax_t>(CHUNK, max_bytes - bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const ssize_t got = ::read(in.get(), bytes.data() + at, want);
        if (got < 0) {
            bytes.resize(at);
            if (errno == EINTR) {
                continue;
            }
            throw_errno("cannot read file", path, errno);
        }
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    return bytes;
}

FolderLock::~FolderLock() {
    // Closing the descriptor releases the flock. A moved-from lock holds NONE, so only the last
    // owner closes it.
    if (handle_ != NONE) {
        ::close(static_cast<int>(handle_));
    }
}

std::optional<FolderLock> try_lock_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw_errno("cannot open folder", folder, errno);
    }
    // The folder itself is locked: nothing is created in the user's folder,
    // and nothing is left there by a process that was killed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return FolderLock(fd);
    }
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means that the lock is held through another open of the folder, which may even
    // be in this process. An interrupted attempt is reported the same way, as not obtained.
    if (error == EWOULDBLOCK || error == EINTR) {
        return std::nullopt;
    }
    if (error == ENOLCK || error == EOPNOTSUPP || error == EBADF || error == EINVAL) {
        return FolderLock();  // a file system without locks: work as before
    }
    throw_errno("cannot lock folder", folder, error);
}

void read_time_zone_once() {
#if defined(__GLIBC__)
    // A TZ that is already set, even to an empty value, is left alone.
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 0);
    }
#endif
}

void ignore_broken_pipe() {
    // Writing to a closed pipe then fails with EPIPE instead of ending the process, and
    // write_standard_stream returns false.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// Up to this many files and folders a tree is flushed one by one; beyond,
// on Linux, the volume as a whole (one pass over it costs a fraction of
// thousands of flushes, but it also waits for whatever else is unwritten on
// the volume: a render writing beside a small install).
constexpr std::size_t FLUSHED_ONE_BY_ONE = 256;

// Kept in two lists so that fsync_each can flush all files before the folders that name them.
struct TreeEntries {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
};

// The tree's regular files and its folders (itself first); nothing when it
// holds more than `limit` of them.
std::optional<TreeEntries> tree_entries(const fs::path& folder, std::size_t limit) {
    TreeEntries entries;
    entries.folders.push_back(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            entries.folders.push_back(entry.path());
        } else if (fs::is_regular_file(status)) {
            entries.files.push_back(entry.path());
        }
        // Stops walking as soon as the limit is passed, so a huge tree costs only a short look.
        // The folder itself counts: with a limit of 256, it and 255 entries are listed, and one
        // more gives nothing. Links and special files are not counted.
        if (entries.files.size() + entries.folders.size() > limit) {
            return std::nullopt;
        }
    }
    return entries;
}

// Each file, then each folder (links and special files are written with
// their folder's entries).
void fsync_each(const TreeEntries& entries) {
    for (const fs::path& path : entries.files) {
        // Reading access is enough for fsync. O_NOFOLLOW makes the open fail if a link has taken
        // the file's place since the walk.
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (file.get() < 0 || ::fsync(file.get()) != 0) {
            throw_errno("cannot flush file", path, errno);
        }
    }
    for (const fs::path& each : entries.folders) {
        flush_folder(each);
    }
}

#if defined(__linux__)
void flush_volume_of(const fs::path& where) {
    // syncfs accepts any open descriptor on the volume, so the folder merely selects which volume
    // is flushed.
    FileDescriptor handle(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0) {
        throw_errno("cannot open folder", where, errno);
    }
    if (::syncfs(handle.get()) != 0) {
        throw_errno("cannot flush the volume of", where, errno);
    }
}
#endif

}  // namespace

void flush_tree(const fs::path& folder) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
#if defined(__linux__)
    if (const auto entries = tree_entries(where, FLUSHED_ONE_BY_ONE)) {
        fsync_each(*entries);
        flush_folder(where.parent_path());
        return;
    }
    // The whole volume: the tree's files and folder entries, and its own entry.
    flush_volume_of(where);
#else
    // No tree can exceed this limit, so the result always holds a value and may be dereferenced
    // unchecked.
    fsync_each(*tree_entries(where, std::numeric_limits<std::size_t>::max()));
    flush_folder(where.parent_path());
#endif
}

bool flushes_whole_volume(std::size_t entries) {
#if defined(__linux__)
    // Must use the same threshold as flush_tree: 256 entries give false, 257 give true. To agree
    // with it, a caller's count includes the tree's own folder.
    return entries > FLUSHED_ONE_BY_ONE;
#else
    static_cast<void>(entries);
    return false;
#endif
}

void write_back_volume(const fs::path& folder) {
#if defined(__linux__)
    flush_volume_of(folder.empty() ? fs::path(".") : folder);
#else
    static_cast<void>(folder);
#endif
}

void flush_folder(const fs::path& folder) {
    // An empty path comes from parent_path() of a bare name and means the current folder; open
    // would refuse it.
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    FileDescriptor handle(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0 || ::fsync(handle.get()) != 0) {
        throw_errno("cannot flush folder", where, errno);
    }
}

void rename_entry(const fs::path& from, const fs::path& to) {
    // An existing file at `to` is replaced without a question. Across volumes the call fails with
    // EXDEV, and nothing is copied instead.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        throw fs::filesystem_error("cannot rename", from, to,
                                   std::error_code(error, std::generic_category()));
    }
}

std::optional<HeldEntry> find_held_entry(const fs::path& /*folder*/) {
    // An open file keeps nobody from renaming or removing it here.
    return std::nullopt;
}

bool is_transient_hold(const std::error_code& /*error*/) {
    return false;
}

}  // namespace twk::platform
