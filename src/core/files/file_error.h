#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace twk {

// A file-system failure told in the engine's own words where the system's
// text would mislead or tell the user nothing: still a filesystem_error with
// the system's code and path for callers, but what() is the engine's text.
class ExplainedFileError : public std::filesystem::filesystem_error {
  public:
    ExplainedFileError(const std::string& text, const std::filesystem::path& path,
                       std::error_code code)
        : std::filesystem::filesystem_error(text, path, code), text_(text) {}

    const char* what() const noexcept override { return text_.what(); }

  private:
    std::runtime_error text_;  // copied without throwing, as exceptions must be
};

}  // namespace twk
