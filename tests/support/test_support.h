#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Runs a command through the shell; returns its exit status and standard output.
struct CommandResult {
    int exit_code;
    std::string output;
};
CommandResult run_command(const std::string& command);

// Quotes a text for the POSIX shell.
std::string shell_quote(std::string_view text);

}  // namespace twk::test

#include <functional>
#include <optional>

namespace twk::test {

// Runs `body` in a child process without root rights (as user and group 65534)
// when the tests run as root, so that permission checks apply; runs it directly
// otherwise. Returns the text `body` returned, or nothing when rights could not
// be dropped.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

}  // namespace twk::test
