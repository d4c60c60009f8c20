#pragma once

#include <cstddef>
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
    std::string brief_reason;  // the reason without the paths, where the system gives one
};

// The failures of one tree copy, collected.
class TreeCopyError : public std::runtime_error {
  public:
    // The text lists every failure.
    explicit TreeCopyError(std::vector<CopyFailure> failures);
    const std::vector<CopyFailure>& failures() const { return failures_; }

    // The same failures for a person to read: one failure is told in full;
    // more are told in one line by the first one's source path and reason,
    // and their count, however many paths failed.
    TreeCopyError summarized() const;

  private:
    TreeCopyError(std::vector<CopyFailure> failures, std::string text);

    std::vector<CopyFailure> failures_;
};

// Copies one file: bytes, modification and access times, read-only flag.
// Links are followed. The destination must not exist.
void copy_file_with_times(const std::filesystem::path& source,
                          const std::filesystem::path& destination);

// Copies the folder `source` to `destination`, which must not exist yet (else
// the file system's already-exists error at once) and is created with its
// parents; a destination inside the source is refused before anything is
// copied. Links are followed. A failing entry does not stop the copy; the
// failures are thrown together at the end as a TreeCopyError.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The backup's copy: as copy_tree, but links (also `source` itself) are
// copied as links and never followed, so nothing outside the folder is read
// and no link can make the copy run into itself. FIFOs, devices and sockets
// are left out rather than opened; their paths are returned.
std::vector<std::filesystem::path> copy_tree_keeping_links(
    const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace twk
