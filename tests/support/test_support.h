#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twk::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Removes a tree that may hold read-only entries (which Windows refuses to
// delete as they are).
void remove_all_entries(const std::filesystem::path& path);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Runs a command line (through the shell on POSIX, started directly with
// CreateProcessW on Windows); returns its exit status and standard output.
struct CommandResult {
    int exit_code;
    std::string output;
};
CommandResult run_command(const std::string& command);

// A program started with its arguments, in a folder, with variables added to
// the environment; standard error to a file, closed, or left as it is.
struct ProcessRequest {
    std::vector<std::string> arguments;  // the program first
    std::filesystem::path folder;        // empty: the current folder
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path input_file;  // empty: inherited
    std::filesystem::path error_file;  // empty: inherited
    bool close_errors = false;
    // Only for ChildProcess, whose output is not read: a file for standard
    // output (empty: discarded), or standard output and error both to a pipe
    // whose reader has gone before the program starts.
    std::filesystem::path output_file;
    bool reader_gone = false;
};
CommandResult run_process(const ProcessRequest& request);

// The installer started with its arguments, with a home (HOME, USERPROFILE)
// and a temporary folder (TMPDIR, TMP, TEMP) of its own and Qt offscreen.
ProcessRequest installer_request(const std::filesystem::path& executable,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& home,
                                 const std::filesystem::path& tmp);

// A program of this platform running beside the test (started directly, not
// through a shell); killed and waited for if it still runs when dropped.
class ChildProcess {
  public:
    explicit ChildProcess(const ProcessRequest& request);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Its exit code once it has ended within `patience`; nothing while it runs.
    std::optional<int> wait_for(std::chrono::microseconds patience);
    int wait();
    // Ends it at once: SIGKILL on POSIX, TerminateProcess on Windows. True
    // when it still ran, so that the kill is what ended it.
    bool kill();
    // The signal that ended it on POSIX; 0 when it exited (always on Windows).
    int signal() const { return signal_; }

  private:
    std::intptr_t handle_;  // the process id on POSIX, the process handle on Windows
    std::optional<int> exit_code_;
    int signal_ = 0;
};

// A path as a program of the build machine sees it: under Wine, a Linux
// program started from the Windows side needs the Unix name.
std::string tool_path(const std::filesystem::path& path);

// A path as the installer's messages show it: in the platform's own form
// (backslashes on Windows).
std::string shown(const std::filesystem::path& path);

// Quotes one argument for run_command: for the POSIX shell, or by the
// Microsoft C runtime's rules on Windows.
std::string shell_quote(std::string_view text);

// Makes a symbolic link; gives the reason instead where this platform's
// standard library cannot make one, so the caller can skip and say why.
std::optional<std::string> create_symlink_or_reason(const std::filesystem::path& target,
                                                    const std::filesystem::path& link);

// Why this build cannot make symbolic links, or nothing when it can: tests
// skip what needs them and say so.
std::optional<std::string> links_unavailable();

// True in a Windows executable running under Wine, whose limits some tests
// state and skip.
bool running_under_wine();

}  // namespace twk::test

#include <functional>
#include <optional>

namespace twk::test {

// Runs `body` in a child process without root rights (as user and group 65534)
// when the tests run as root, so that permission checks apply; runs it directly
// otherwise. Returns the text `body` returned, or nothing when the child said,
// with an exit code of its own, that it could not drop them (and always on
// Windows, which has no root to step down from). A child that crashes, is
// killed or ends with any other code throws: the test fails, it never skips.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Runs `body` where a read-only file binds the caller: without root rights on
// POSIX (as run_unprivileged), directly on Windows, where the read-only
// attribute binds every user. Nothing when that cannot be arranged.
std::optional<std::string> run_bound_by_read_only(const std::function<std::string()>& body);

// The system's own text for a write it refused: "Permission denied" on POSIX,
// Windows' text for ERROR_ACCESS_DENIED there.
std::string access_denied_text();

}  // namespace twk::test
