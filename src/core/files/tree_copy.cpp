#include "core/files/tree_copy.h"

#include "core/files/paths.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

std::string describe(const std::vector<CopyFailure>& failures) {
    std::string text = "cannot copy " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " entry:" : " entries:");
    for (const CopyFailure& failure : failures) {
        text += "\n" + display_path(failure.source) + " -> " + display_path(failure.destination) +
                ": " + failure.reason;
    }
    return text;
}

class TreeCopier {
  public:
    void copy_folder(const fs::path& source, const fs::path& destination) {
        // A link back to a folder being copied would never end.
        const fs::path identity = fs::canonical(source);
        if (std::find(open_folders_.begin(), open_folders_.end(), identity) !=
            open_folders_.end()) {
            throw fs::filesystem_error(
                "link loop: the folder contains itself", source,
                std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        open_folders_.push_back(identity);
        fs::create_directory(destination);

        std::error_code error;
        fs::directory_iterator it(source, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path from = it->path();
            const fs::path to = destination / from.filename();
            try {
                if (fs::is_directory(from)) {
                    copy_folder(from, to);
                } else {
                    copy_file_with_times(from, to);
                }
            } catch (const std::exception& failure) {
                failures_.push_back({from, to, failure.what()});
            }
        }
        if (error) {
            failures_.push_back({source, destination, error.message()});
        }
        try {
            platform::copy_times_and_read_only(source, destination);
        } catch (const std::exception&) {
            // Folder times and flags are a courtesy; the files are what counts.
        }
        open_folders_.pop_back();
    }

    void finish() {
        if (!failures_.empty()) {
            throw TreeCopyError(std::move(failures_));
        }
    }

  private:
    std::vector<fs::path> open_folders_;
    std::vector<CopyFailure> failures_;
};

}  // namespace

TreeCopyError::TreeCopyError(std::vector<CopyFailure> failures)
    : std::runtime_error(describe(failures)), failures_(std::move(failures)) {}

void copy_file_with_times(const fs::path& source, const fs::path& destination) {
    platform::copy_file_contents(source, destination);
    platform::copy_times_and_read_only(source, destination);
}

void copy_tree(const fs::path& source, const fs::path& destination) {
    if (fs::exists(fs::symlink_status(destination))) {
        throw fs::filesystem_error("cannot copy folder", source, destination,
                                   std::make_error_code(std::errc::file_exists));
    }
    const fs::file_status status = fs::status(source);
    if (!fs::is_directory(status)) {
        throw fs::filesystem_error(
            "cannot copy folder", source, destination,
            std::make_error_code(fs::exists(status) ? std::errc::not_a_directory
                                                    : std::errc::no_such_file_or_directory));
    }
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path());
    }
    TreeCopier copier;
    copier.copy_folder(source, destination);
    copier.finish();
}

}  // namespace twk
