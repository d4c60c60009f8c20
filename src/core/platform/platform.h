#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The few things the engine needs from the operating system. One implementation
// per platform family: platform_posix.cpp, platform_windows.cpp.
namespace twk::platform {

// The running executable's own file, absolute.
std::filesystem::path executable_path();

// An environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The user's home folder as the platform records it (not from the environment);
// fails with a system error when there is none.
std::filesystem::path platform_home_folder();

std::tm local_time_now();

// Replaces the file's whole content atomically: the bytes are written to a new
// file beside it, flushed, and renamed over the old one in one step, so a
// failure or a kill leaves the old file complete. An existing file that may not be
// written (read-only, locked) fails with the system's error before anything is
// written.
void replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

// Fails with the system's error, as replace_file_contents does, when the
// existing file (links followed) may not be written: read-only, or held open
// by another program without write sharing. Nothing is written.
void check_file_writable(const std::filesystem::path& path);

// Standard output and standard error of a program that may have been started
// without them. Text is UTF-8; a console gets it in its own form. Returns false
// when the stream is absent.
enum class StandardStream { output, error };
bool write_standard_stream(StandardStream stream, std::string_view utf8_text);

// Whether the stream is a terminal (a console on Windows) that a person
// watches, rather than a pipe, a file or nothing.
bool standard_stream_is_terminal(StandardStream stream);

// The process's arguments as UTF-8, without the program's own path. On Windows
// they are split from the wide command line; elsewhere they are argv[1...].
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Copies the bytes of the file `source` (links followed) into the new file
// `destination`, which must not exist. Fails with the system's own error, so
// that a full disk says so; a partly written destination is removed.
void copy_file_contents(const std::filesystem::path& source,
                        const std::filesystem::path& destination);

// Gives `destination` the modification and access times and the read-only flag
// of `source` (its write permissions, on POSIX), links followed on both sides.
void copy_times_and_read_only(const std::filesystem::path& source,
                              const std::filesystem::path& destination);

// Whether the path itself is a symbolic link or, on Windows, a junction.
bool is_link(const std::filesystem::path& path);

// Removes a link or junction itself, never what it points to.
void remove_link(const std::filesystem::path& path);

// Removes a file or an empty folder (for links see remove_link). A read-only
// file goes as on POSIX, where a file's own mode does not protect it: on
// Windows its read-only attribute is cleared first (and set again when the
// removal fails all the same).
void remove_entry(const std::filesystem::path& path);

// Makes `destination` (which must not exist) a link or junction of the same
// kind as `source`, pointing where `source` points, word for word: a backup
// keeps links as links and never follows them.
void copy_link(const std::filesystem::path& source, const std::filesystem::path& destination);

// Reads at most `max_bytes` of the regular file at `path` (links followed).
// The file is opened so that a pipe or device that took the place of the file
// can neither block nor feed the reader: anything but a regular file fails
// with std::errc::invalid_argument ("not a regular file").
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Makes everything written in the tree `folder` durable, so that it survives
// a power cut: the files' data and every folder entry in it, and the folder's
// own entry in its parent. On Linux one syncfs of the volume that holds it
// (thousands of files flushed one by one cost about twice the unpacking;
// one pass over the volume costs a fraction); elsewhere every file and folder
// of the tree is flushed (FlushFileBuffers on Windows). Fails with the
// system's error when the system cannot promise it.
void flush_tree(const std::filesystem::path& folder);

// Makes the folder's own entries durable (a rename into it, a link made in
// it), not what they lead to.
void flush_folder(const std::filesystem::path& folder);

// Whether flush_tree makes a tree of `entries` files and folders durable by
// flushing the whole volume that holds it (Linux, beyond a few hundred),
// rather than one by one.
bool flushes_whole_volume(std::size_t entries);

// Sends everything written so far on the volume that holds `folder` to disk,
// and waits for it. A pass of it now and then beside a long write of a tree
// that flush_tree will flush by its volume lets the disk work while the tree
// is written, and leaves that flush little to wait for. Fails with the
// system's error; where flushes_whole_volume is never true, does nothing.
void write_back_volume(const std::filesystem::path& folder);

// Renames a file or folder in one step on its volume; never copies across
// volumes. Fails with the system's own error (on Windows its own code, so
// that is_transient_hold can judge it).
void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// A file or folder that another program holds open in a way that keeps it
// from being renamed or removed: Windows' sharing modes. POSIX has no such
// hold; there nothing is ever found.
struct HeldEntry {
    std::filesystem::path path;
    // The programs holding it, each as "Nuke（Nuke13.2.exe）" (name and
    // executable), where the system can tell (Restart Manager); else empty.
    std::vector<std::string> holders;
};

// The first entry of the tree `folder` (the folder itself included, links not
// followed) that another program holds open without delete sharing; nothing
// when none is.
std::optional<HeldEntry> find_held_entry(const std::filesystem::path& folder);

// Whether a failed rename or removal may have failed only because a program
// held something open for a moment (a virus scanner, an indexer): worth a
// short wait and another try. Never on POSIX.
bool is_transient_hold(const std::error_code& error);

// An exclusive lock on a folder between processes, held until the object is
// destroyed and released by the system when the process ends in any way.
class FolderLock {
  public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept
        : handle_(other.handle_),
          folder_(std::move(other.folder_)),
          restore_time_(other.restore_time_),
          locked_time_(other.locked_time_) {
        other.handle_ = NONE;
    }
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Holds the handle of an acquired lock; NONE for a file system without locks.
    explicit FolderLock(std::intptr_t handle) : handle_(handle) {}

    // Windows: also the folder whose modification time the lock file's coming
    // and going must not change. At release `restore_time` is put back when
    // the folder still shows `locked_time`, i.e. nothing else changed in it.
    FolderLock(std::intptr_t handle, std::filesystem::path folder, std::uint64_t restore_time,
               std::uint64_t locked_time)
        : handle_(handle),
          folder_(std::move(folder)),
          restore_time_(restore_time),
          locked_time_(locked_time) {}

  private:
    static constexpr std::intptr_t NONE = -1;
    std::intptr_t handle_ = NONE;
    std::filesystem::path folder_;
    std::uint64_t restore_time_ = 0;
    std::uint64_t locked_time_ = 0;
};

// One attempt to lock `folder` (the empty path is the current folder) without
// waiting: nothing when another process holds the lock. On POSIX the folder
// itself is locked (flock), so nothing is created in it; on Windows the lock
// is the file `.twk_installer.lock` in it, which the system deletes when the
// last handle closes. A file system that offers no locks gives a lock that
// holds nothing.
std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder);

// Has the C library read the time zone once for the whole process where it
// would read it again for every local time it converts: glibc, with TZ not
// set, looks at /etc/localtime each time, and the archive reader converts the
// time of every entry as it opens an archive (about 6 % of a 5,000-file
// install). TZ then names the file glibc reads anyway. Sets an environment
// variable: call it only while the process has one thread. Elsewhere nothing.
void read_time_zone_once();

// A command-line process reports its outcome in its exit code: a reader of its
// output that went away must not end it (SIGPIPE on POSIX; nothing on Windows).
void ignore_broken_pipe();

}  // namespace twk::platform
