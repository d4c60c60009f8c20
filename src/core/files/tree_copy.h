#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Copying folder trees with their times and read-only flags.
namespace twk {

struct CopyFailure {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::string reason;
};

// The failures of one tree copy, collected; the text lists every one.
class TreeCopyError : public std::runtime_error {
  public:
    explicit TreeCopyError(std::vector<CopyFailure> failures);
    const std::vector<CopyFailure>& failures() const { return failures_; }

  private:
    std::vector<CopyFailure> failures_;
};

// Copies one file: bytes, modification and access times, read-only flag.
// Links are followed. The destination must not exist.
void copy_file_with_times(const std::filesystem::path& source,
                          const std::filesystem::path& destination);

// Copies the folder `source` to `destination`, which must not exist yet (else
// the file system's already-exists error at once) and is created with its
// parents. Links are followed. A failing entry does not stop the copy; the
// failures are thrown together at the end as a TreeCopyError.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace twk
