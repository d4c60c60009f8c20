/*
 * Gives tests temporary folders, whole-file reads and writes, and child processes behind one
 * interface for POSIX and Windows. A ProcessRequest goes either to run_process, which waits for
 * the end and collects standard output, or to ChildProcess, which returns while the program runs
 * and is then polled through wait_for. On Windows, run_process chooses between CreateProcessW and,
 * for Linux tools under Wine, a shell script whose results come back through files in a TempDir.
 * The last part runs a test body with fewer rights in a forked child that sends its text back over
 * a pipe.
 */
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace twk::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("twk_test_" + std::to_string(device()));
        // False means the folder is already there, so a name clash costs one of the 100 attempts
        // and an existing folder is not adopted, and later deleted, as this object's own.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary test folder");
}

TempDir::~TempDir() {
    // remove_all_entries throws when something cannot be deleted; an exception leaving a
    // destructor would end the whole test program.
    try {
        remove_all_entries(path_);
    } catch (const fs::filesystem_error&) {
        // Left for the system's cleaning of its temporary folder.
    }
}

void remove_all_entries(const fs::path& path) {
    // Errors while walking and changing rights are dropped because remove_all settles the outcome:
    // it throws for what it cannot delete, and a path that does not exist removes nothing.
    std::error_code ignored;
    // Read-only entries are made removable first.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows a link, so without this test the target would be changed,
        // which may lie outside the tree.
        if (!it->is_symlink(ignored)) {
            // Done before the iterator steps on: it opens a folder only at the next increment, so
            // one without read or search rights can be entered by then.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path);
}

std::optional<std::string> create_symlink_or_reason(const fs::path& target, const fs::path& link) {
#if defined(_WIN32)
    try {
        fs::create_symlink(target, link);
    } catch (const fs::filesystem_error& error) {
        // Only the library's own lack of support becomes a reason. Other failures, such as a link
        // name already taken, are rethrown so that they do not pass for a skip.
        if (error.code() == std::errc::function_not_supported) {
            return "this standard library makes no symbolic links on Windows (" +
                   std::string(error.what()) + ")";
        }
        throw;
    }
#else
    fs::create_symlink(target, link);
#endif
    return std::nullopt;
}

// make_preferred changes a path in place, hence the copy.
std::string shown(const fs::path& path) {
    return fs::path(path).make_preferred().string();
}

ProcessRequest installer_request(const fs::path& executable,
                                 const std::vector<std::string>& arguments, const fs::path& home,
                                 const fs::path& tmp) {
    ProcessRequest request;
    request.arguments.push_back(executable.string());
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    // The names used by both platforms are all set, so one request serves either. Fields not set
    // here keep their defaults, which in run_process leave folder, input and standard error
    // inherited.
    request.environment = {{"HOME", home.string()},  {"USERPROFILE", home.string()},
                           {"TMPDIR", tmp.string()}, {"TMP", tmp.string()},
                           {"TEMP", tmp.string()},   {"QT_QPA_PLATFORM", "offscreen"}};
    return request;
}

std::optional<std::string> links_unavailable() {
    // The static is initialised once, so later calls return the stored answer and the probe folder
    // is gone before the first call returns. If the probe throws, nothing is stored and the next
    // call tries again.
    static const std::optional<std::string> reason = [] {
        const TempDir probe;
        write_bytes(probe / "file", "");
        return create_symlink_or_reason(probe / "file", probe / "link");
    }();
    return reason;
}

std::string read_bytes(const fs::path& path) {
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and the result
    // would differ from the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    // Existing content is replaced. The parent folder must exist already, since opening a stream
    // creates the file but no folders.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// One argument for the POSIX shell: in single quotes, a quote inside closed,
// escaped and reopened.
std::string posix_quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // For it's the result is 'it'\''s'. The shell expands nothing inside single quotes, so
            // spaces, $ and backslashes need no care, and an empty text becomes '' and still
            // counts as an argument.
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

}  // namespace

#if defined(_WIN32)

namespace {

std::wstring widen(std::string_view text) {
    // Going through u8string makes the path read the bytes as UTF-8; from a plain string it would
    // use the active code page.
    const fs::path path(std::u8string(text.begin(), text.end()));
    return path.wstring();
}

// The inherited environment with the request's variables set; empty when
// the request sets none.
std::wstring environment_block(const ProcessRequest& request) {
    std::wstring environment;
    // Callers turn the empty result into a null environment pointer, with which the child simply
    // inherits this process's variables.
    if (request.environment.empty()) {
        return environment;
    }
    for (const auto& [name, value] : request.environment) {
        environment += widen(name) + L"=" + widen(value) + L'\0';
    }
    wchar_t* inherited = GetEnvironmentStringsW();
    // The inherited block is a run of NUL-terminated strings closed by an empty one, so each step
    // is the entry's length plus 1.
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const bool replaced = std::any_of(
            request.environment.begin(), request.environment.end(), [&](const auto& variable) {
                // Names are compared without regard to case, as Windows treats them. The = is part
                // of the prefix, so a request for TMP replaces Tmp=... but leaves TMPDIR=...
                // alone.
                const std::wstring prefix = widen(variable.first) + L"=";
                return _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
            });
        if (!replaced) {
            environment += text + L'\0';
        }
    }
    FreeEnvironmentStringsW(inherited);
    // One more NUL after the last entry's own closes the block; CreateProcessW finds its end by
    // that.
    environment += L'\0';
    return environment;
}

// Starts the program directly with CreateProcessW: _popen would hand it to
// cmd, which under Wine cannot start the Linux tools the tests compare with.
CommandResult start(const std::string& command, const ProcessRequest& request) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        throw std::runtime_error("cannot make a pipe for " + command);
    }
    // The child is started with handle inheritance on, which passes down every inheritable handle;
    // only the write end is meant for it.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE error_file = INVALID_HANDLE_VALUE;
    if (!request.error_file.empty()) {
        error_file = CreateFileW(request.error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = error_file;
    } else if (request.close_errors) {
        error = nullptr;
    }
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE input_file = INVALID_HANDLE_VALUE;
    if (!request.input_file.empty()) {
        input_file = CreateFileW(request.input_file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        input = input_file;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = error;
    std::wstring environment = environment_block(request);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it needs a modifiable buffer and not a
    // constant string.
    std::wstring line = widen(command);
    const std::wstring folder = request.folder.wstring();
    // Wine's CreateProcessW fails now and then with two processes busy (once
    // in a whole run of the Windows suites); a program that cannot be found
    // or run fails at once.
    BOOL started = FALSE;
    DWORD start_error = 0;
    // Only Wine gets more than one attempt; elsewhere the first failure ends the loop. The pauses
    // grow with the attempt, so five failures cost 200 + 400 + 600 + 800 + 1000 = 3000 ms before
    // the exception.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        started =
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           environment.empty() ? nullptr : environment.data(),
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        // Read at once, because the calls that follow, even the message to stderr, may overwrite
        // the last error.
        start_error = started ? 0 : GetLastError();
        if (started || start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND ||
            start_error == ERROR_BAD_EXE_FORMAT || !running_under_wine()) {
            break;
        }
        std::fprintf(stderr, "CreateProcessW failed (error %lu), attempt %d: %s\n",
                     static_cast<unsigned long>(start_error), attempt, command.c_str());
        Sleep(200 * attempt);
    }
    // Must happen before the reading loop: ReadFile reports the end of the pipe only when no write
    // handle is left, so with this copy open the loop would never finish.
    CloseHandle(write_end);
    for (HANDLE file : {error_file, input_file}) {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    if (!started) {
        CloseHandle(read_end);
        throw std::runtime_error("cannot run " + command + " (error " +
                                 std::to_string(start_error) + ")");
    }
    std::string output;
    std::array<char, 65536> buffer{};
    DWORD n = 0;
    // The output is drained before waiting for the process. In the other order, a program that
    // fills the pipe would block on its write while this side waited for it to end.
    while (ReadFile(read_end, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
           n > 0) {
        output.append(buffer.data(), n);
    }
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return {static_cast<int>(code), std::move(output)};
}

// The build machine's own tools (Python, zip) are reached under Wine through
// drive Z; everything else the tests start is a Windows program.
bool is_linux_program(const std::string& program) {
    const fs::path path(std::u8string(program.begin(), program.end()));
    // Z:/usr/bin/zip counts as a Linux program and Z:/build/tool.EXE does not; the extension is
    // compared without regard to case, but the drive letter must be a capital Z.
    return running_under_wine() && program.starts_with("Z:") &&
           _wcsicmp(path.extension().c_str(), L".exe") != 0;
}

// Under Wine a Linux program started with CreateProcessW runs detached: its
// standard output never reaches the pipe and its exit code is not kept. Such a
// program runs through /bin/sh instead, which leaves its output and exit
// status in files that are waited for.
CommandResult run_linux_program(const ProcessRequest& request) {
    const TempDir bridge;
    std::string line = "exec env";
    for (const auto& [name, value] : request.environment) {
        line += " " + posix_quote(name + "=" + value);
    }
    // Only the program's name is translated. The arguments below go through unchanged, so a path
    // among them must already be in its Unix form, as tool_path gives it.
    line += " " + posix_quote(tool_path(request.arguments.front()));
    for (auto argument = request.arguments.begin() + 1; argument != request.arguments.end();
         ++argument) {
        line += " " + posix_quote(*argument);
    }
    line += " >" + posix_quote(tool_path(bridge / "output"));
    if (!request.input_file.empty()) {
        line += " <" + posix_quote(tool_path(request.input_file));
    }
    if (!request.error_file.empty()) {
        line += " 2>" + posix_quote(tool_path(request.error_file));
    } else if (request.close_errors) {
        line += " 2>&-";
    }
    const fs::path folder = request.folder.empty() ? fs::current_path() : request.folder;
    const std::string status = posix_quote(tool_path(bridge / "status"));
    // The parentheses make a subshell, so that exec replaces only that one and the echo after it
    // still runs. $? is then the program's exit status, or that of cd when the folder cannot be
    // entered. The status is written under a .part name and renamed, so the loop below, which
    // waits for the final name, cannot read a half-written file.
    write_bytes(bridge / "run.sh", "(cd " + posix_quote(tool_path(folder)) + " && " + line +
                                       ")\necho $? >" + status + ".part && mv " + status +
                                       ".part " + status + "\n");

    // The request is empty because folder, variables and redirections are already in the script.
    // The return of start does not prove that the script has ended, since the shell is a Linux
    // program too; the status file does.
    start("Z:\\bin\\sh " + shell_quote(tool_path(bridge / "run.sh")), ProcessRequest{});
    constexpr DWORD patience_ms = 600'000;
    const DWORD began = GetTickCount();
    while (!fs::exists(bridge / "status")) {
        // Unsigned subtraction stays right when the tick count wraps: began at 4294967290 and now
        // at 10 gives 16 ms. The limit is ten minutes.
        if (GetTickCount() - began > patience_ms) {
            throw std::runtime_error("no end seen of " + request.arguments.front());
        }
        Sleep(5);
    }
    // stoi stops at the newline that echo adds. Both files are read before the bridge folder goes
    // away with this function.
    return {std::stoi(read_bytes(bridge / "status")), read_bytes(bridge / "output")};
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Sharing for reading and writing lets others, the test included, open the file while the
    // child still holds it. The caller owns the returned handle and has to close it.
    const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string() + " for a child process");
    }
    return file;
}

}  // namespace

ChildProcess::ChildProcess(const ProcessRequest& request) {
    // Collects what is opened here for the child, to be closed once CreateProcessW has given the
    // child its own copies. The handle from GetStdHandle belongs to this process and stays out of
    // the list.
    std::vector<HANDLE> handles;
    const auto file = [&](const fs::path& path, DWORD access, DWORD disposition) {
        handles.push_back(inheritable_file(path, access, disposition));
        return handles.back();
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Without an input file the child reads the NUL device and meets the end of input at once,
    // unlike in run_process, where it shares the test's own input.
    startup.hStdInput = request.input_file.empty()
                            ? file(L"NUL", GENERIC_READ, OPEN_EXISTING)
                            : file(request.input_file, GENERIC_READ, OPEN_EXISTING);
    // In this mode both streams go to the one pipe, and output_file, error_file and close_errors
    // are not looked at.
    if (request.reader_gone) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            throw std::runtime_error("cannot make a pipe for a child process");
        }
        CloseHandle(read_end);  // the reader is gone before anything is written
        handles.push_back(write_end);
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
    } else {
        startup.hStdOutput = request.output_file.empty()
                                 ? file(L"NUL", GENERIC_WRITE, OPEN_EXISTING)
                                 : file(request.output_file, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = !request.error_file.empty()
                                ? file(request.error_file, GENERIC_WRITE, CREATE_ALWAYS)
                            : request.close_errors ? nullptr
                                                   : GetStdHandle(STD_ERROR_HANDLE);
    }
    std::string command;
    for (const std::string& argument : request.arguments) {
        // Each quoted argument has at least its two quotes, so the command is empty only before
        // the first one and exactly one space separates the arguments.
        command += (command.empty() ? "" : " ") + shell_quote(argument);
    }
    std::wstring line = widen(command);
    std::wstring environment = environment_block(request);
    const std::wstring folder = request.folder.wstring();
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.empty() ? nullptr : environment.data(),
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    for (const HANDLE handle : handles) {
        CloseHandle(handle);
    }
    if (!started) {
        throw std::runtime_error("cannot start " + command);
    }
    CloseHandle(process.hThread);
    // The process handle is kept open because the exit code can be asked for through it even after
    // the process has ended.
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

ChildProcess::~ChildProcess() {
    // Has to come before the handle is closed, since both kill and the waiting inside it use the
    // handle.
    kill();
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<int> ChildProcess::wait_for(std::chrono::microseconds patience) {
    if (!exit_code_) {
        const HANDLE process = reinterpret_cast<HANDLE>(handle_);
        // Rounded up so that a short patience does not shrink to a mere poll: 200 microseconds
        // wait 1 ms, 1500 wait 2 ms, and 0 stays 0.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(patience).count();
        const DWORD wait = milliseconds >= INFINITE ? INFINITE : static_cast<DWORD>(milliseconds);
        if (WaitForSingleObject(process, wait) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        exit_code_ = static_cast<int>(code);
    }
    return exit_code_;
}

bool ChildProcess::kill() {
    // A wait of zero only asks whether the process has ended; if so, its own exit code is stored
    // and stands.
    if (wait_for(std::chrono::milliseconds(0))) {
        return false;
    }
    // Fails when the process has just ended by itself.
    const bool killed = TerminateProcess(reinterpret_cast<HANDLE>(handle_), 137) != 0;
    // TerminateProcess only sets the end in motion; waiting makes sure the process is gone and its
    // exit code stored before the caller goes on.
    wait();
    return killed;
}

CommandResult run_command(const std::string& command) {
    // No shell reads the command here, so redirections or && in it would reach the program as
    // plain arguments.
    return start(command, ProcessRequest{});
}

CommandResult run_process(const ProcessRequest& request) {
    // Decided before any quoting, because the two ways need different rules: a POSIX shell script
    // there, a Microsoft-style command line below.
    if (!request.arguments.empty() && is_linux_program(request.arguments.front())) {
        return run_linux_program(request);
    }
    std::string command;
    for (const std::string& argument : request.arguments) {
        command += (command.empty() ? "" : " ") + shell_quote(argument);
    }
    return start(command, request);
}

// Quotes one argument the way the Microsoft C runtime splits a command line:
// backslashes are literal unless they precede a quote.
std::string shell_quote(std::string_view text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // One backslash before a quote gives 1 * 2 + 1 = 3: two stand for the backslash itself
            // and the third escapes the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out += "\"";
    return out;
}

std::string tool_path(const fs::path& path) {
    using unix_name_function = char* (*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Wine's kernel32 exports this function and that of Windows does not, so a failed lookup means
    // the path is already in the form the programs there expect.
    const FARPROC found =
        kernel == nullptr ? nullptr : GetProcAddress(kernel, "wine_get_unix_file_name");
    // Through void* to tell GCC the cast of a looked-up function is meant.
    const auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(found));
    if (unix_name == nullptr) {
        return path.string();
    }
    char* name = unix_name(fs::absolute(path).c_str());
    if (name == nullptr) {
        return path.string();
    }
    std::string text(name);
    // Wine allocates the name on the process heap, so it is copied first and then released with
    // HeapFree rather than free.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#else

CommandResult run_command(const std::string& command) {
    // popen succeeds even when the program does not exist: the shell then exits with 127, which
    // arrives as the exit code and not as an exception.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // -1 marks a shell that did not exit normally, for example one killed by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(output)};
}

std::string shell_quote(std::string_view text) {
    return posix_quote(text);
}

CommandResult run_process(const ProcessRequest& request) {
    // For the folder /tmp/a b, HOME set to /h and the arguments ls and -l, the command is: cd
    // '/tmp/a b' && env HOME='/h' 'ls' '-l'. When cd fails, the program is not started and the
    // exit code is that of cd.
    std::string command;
    if (!request.folder.empty()) {
        command = "cd " + shell_quote(request.folder.string()) + " && ";
    }
    command += "env";
    for (const auto& [name, value] : request.environment) {
        // Only the value is quoted, so the name has to be a plain variable name.
        command += " " + name + "=" + shell_quote(value);
    }
    for (const std::string& argument : request.arguments) {
        command += " " + shell_quote(argument);
    }
    if (!request.input_file.empty()) {
        command += " <" + shell_quote(request.input_file.string());
    }
    if (!request.error_file.empty()) {
        command += " 2>" + shell_quote(request.error_file.string());
    } else if (request.close_errors) {
        command += " 2>&-";
    }
    return run_command(command);
}

std::string tool_path(const fs::path& path) {
    return path.string();
}

ChildProcess::ChildProcess(const ProcessRequest& request) {
    // execv wants pointers to modifiable characters, so the arguments are copied. argv points into
    // these strings, which therefore must not change or move before execv, and its closing null
    // pointer marks the end of the list.
    std::vector<std::string> arguments = request.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Nothing buffered may be written twice, by the child too.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot start " + request.arguments.front());
    }
    // The child leaves only through execv or _exit, so it cannot go on with a second copy of the
    // test run. A failed preparation ends it with 125 and a failed execv with 127; the parent
    // learns of either as an exit code from wait_for, not as an exception.
    if (child == 0) {
        // As a shell would start it: SIGPIPE ends the process unless it says otherwise.
        ::signal(SIGPIPE, SIG_DFL);
        for (const auto& [name, value] : request.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // The folder changes before the files are opened and the program is started, so relative
        // names of both are looked up from the requested folder. execv does not search PATH.
        if (!request.folder.empty() && ::chdir(request.folder.c_str()) != 0) {
            ::_exit(125);
        }
        const auto redirect = [](const fs::path& path, const char* mode, FILE* stream) {
            if (std::freopen(path.c_str(), mode, stream) == nullptr) {
                ::_exit(125);
            }
        };
        redirect(request.input_file.empty() ? fs::path("/dev/null") : request.input_file, "r",
                 stdin);
        // With no reader left, a write to either stream raises SIGPIPE, or fails with EPIPE in a
        // program that ignores the signal.
        if (request.reader_gone) {
            int ends[2];
            if (::pipe(ends) != 0) {
                ::_exit(125);
            }
            ::close(ends[0]);  // the reader is gone before anything is written
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
        } else {
            redirect(request.output_file.empty() ? fs::path("/dev/null") : request.output_file, "w",
                     stdout);
            if (!request.error_file.empty()) {
                redirect(request.error_file, "w", stderr);
            } else if (request.close_errors) {
                std::fclose(stderr);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    handle_ = child;
}

ChildProcess::~ChildProcess() {
    // Also collects the exit status, whether the child was still running or had already ended, so
    // no zombie process is left behind.
    kill();
}

std::optional<int> ChildProcess::wait_for(std::chrono::microseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!exit_code_) {
        int status = 0;
        // waitpid takes no time limit, so the child is polled every 100 microseconds. The poll
        // comes before the deadline test, so a patience of 0 still makes one check. Once the
        // status is collected the system may give the process id to another process; the stored
        // exit_code_ keeps later calls from using it again.
        if (::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG) == handle_) {
            // A child ended by a signal has no exit code: it gets -1 here and the signal's number
            // in signal_.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return exit_code_;
}

bool ChildProcess::kill() {
    if (wait_for(std::chrono::milliseconds(0))) {
        return false;
    }
    ::kill(static_cast<pid_t>(handle_), SIGKILL);
    wait();
    // The child may end by itself between the check above and the signal, so the recorded signal
    // decides whether the kill was what ended it.
    return signal_ == SIGKILL;
}

bool running_under_wine() {
    return false;
}

#endif

int ChildProcess::wait() {
    // A year is 31536000000 ms, more than a DWORD holds, so the Windows version waits with
    // INFINITE; on POSIX it is an ordinary deadline.
    return *wait_for(std::chrono::hours(24 * 365));
}

}  // namespace twk::test

#if defined(_WIN32)

namespace twk::test {

// Windows has no root to step down from: permission tests say why they skip.
std::optional<std::string> run_unprivileged(const std::function<std::string()>&) {
    return std::nullopt;
}

std::optional<std::string> run_bound_by_read_only(const std::function<std::string()>& body) {
    return body();
}

std::string access_denied_text() {
    // The system category reads the number as a Windows error code; the generic one would take it
    // for an errno value.
    return std::error_code(ERROR_ACCESS_DENIED, std::system_category()).message();
}

}  // namespace twk::test

#else

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <system_error>

namespace twk::test {

namespace {

// The exit code of a child that could not give up root rights; any other end
// but 0 is the body's own failure.
constexpr int CANNOT_DROP_RIGHTS = 77;

// How a child ended, in words, for a failure that is no skip.
std::string ending_of(int status) {
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        // The body runs in this process here, so what it throws reaches the caller as it is; in
        // the forked child an exception becomes returned text.
        return body();
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe for the unprivileged child");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because the two close calls may overwrite errno.
        const int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        throw std::system_error(error, std::generic_category(), "fork of the unprivileged child");
    }
    if (child == 0) {
        ::close(channel[0]);
        // The order matters: after setuid the process no longer has the right to change its
        // groups, so the supplementary groups and the group id go first.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(CANNOT_DROP_RIGHTS);
        }
        std::string result;
        // An exception must not unwind out of this branch, or the child would carry on as a second
        // copy of the test run.
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("unexpected exception: ") + error.what();
        } catch (...) {
            result = "unexpected exception of no standard type";
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            // write may take only part of the text, so the loop goes on with the rest: of 100000
            // bytes with 65536 taken, 34464 are left.
            const ssize_t n = ::write(channel[1], data, left);
            if (n <= 0) {
                ::_exit(1);
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    // Read to the end before waiting: a text larger than the pipe holds would block the child, and
    // waitpid would wait for it forever. The end is seen only because the parent has closed its
    // own write end above.
    while ((n = ::read(channel[0], buffer.data(), buffer.size())) > 0) {
        result.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // EINTR means that a signal handler interrupted the wait and the child is still to be
        // collected, so the call is repeated.
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "waiting for the unprivileged child");
        }
    }
    // Tested before the general failure below, which would otherwise throw for this non-zero code
    // too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_DROP_RIGHTS) {
        return std::nullopt;
    }
    // A crash, a signal or any other code is the body failing, never a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the unprivileged child " + ending_of(status) +
                                 "; what it wrote before: " + result);
    }
    return result;
}

std::optional<std::string> run_bound_by_read_only(const std::function<std::string()>& body) {
    return run_unprivileged(body);
}

std::string access_denied_text() {
    return std::make_error_code(std::errc::permission_denied).message();
}

}  // namespace twk::test

#endif
