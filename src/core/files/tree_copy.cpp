// Copying folder trees with their times and read-only flags.
#include "core/files/tree_copy.h"

#include "core/files/file_kind.h"
#include "core/files/paths.h"
#include "core/installer_error.h"
#include "core/platform/platform.h"

#include <algorithm>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

std::string describe_one(const CopyFailure& failure) {
    return display_path(failure.source) + " -> " + display_path(failure.destination) + ": " +
           failure.reason;
}

std::string describe(const std::vector<CopyFailure>& failures) {
    std::string text = "cannot copy " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " entry:" : " entries:");
    for (const CopyFailure& failure : failures) {
        text += "\n" + describe_one(failure);
    }
    return text;
}

// Lists of none or one go to describe, so front() below is reached only with at least two
// failures.
std::string summarize(const std::vector<CopyFailure>& failures) {
    if (failures.size() <= 1) {
        return describe(failures);
    }
    const CopyFailure& first = failures.front();
    return "cannot copy " + std::to_string(failures.size()) + " entries, the first of them " +
           display_path(first.source) + ": " + first.brief_reason;
}

// Whether `ancestor` is `path` itself or lies above it, component by component.
bool contains_or_equals(const fs::path& ancestor, const fs::path& path) {
    const auto [ancestor_end, path_at] =
        std::mismatch(ancestor.begin(), ancestor.end(), path.begin(), path.end());
    return ancestor_end == ancestor.end();
}

// Looks at the entry itself without following it, so a dangling link at the destination also
// counts as existing.
void refuse_existing_destination(const fs::path& source, const fs::path& destination) {
    if (fs::exists(fs::symlink_status(destination))) {
        throw fs::filesystem_error("cannot copy folder", source, destination,
                                   std::make_error_code(std::errc::file_exists));
    }
}

// The caller's choice of status decides about links: copy_tree passes fs::status, which accepts a
// link to a folder, and copy_tree_keeping_links passes fs::symlink_status, which describes the
// entry itself.
void refuse_non_folder(const fs::path& source, const fs::path& destination,
                       const fs::file_status& status) {
    if (!fs::is_directory(status)) {
        throw fs::filesystem_error(
            "cannot copy folder", source, destination,
            std::make_error_code(fs::exists(status) ? std::errc::not_a_directory
                                                    : std::errc::no_such_file_or_directory));
    }
}

// A copy into a folder of its own source would copy its own copies, level
// after level, until the disk is full.
void refuse_copy_into_itself(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::path from = fs::canonical(source, error);
    if (error) {
        return;  // the copy itself reports what is wrong with the source
    }
    // The destination does not exist yet, so only its existing leading part can be resolved.
    // Copying /a to /a/b/c is refused, while /a to /ab passes.
    const fs::path to = fs::weakly_canonical(fs::absolute(destination), error);
    if (!error && contains_or_equals(from, to)) {
        throw InstallerError("无法复制文件夹：目标位置在这个文件夹之内：" + display_path(source));
    }
}

void create_parents(const fs::path& destination) {
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path());
    }
}

enum class Links { follow, keep };

// Holds the state of one tree copy: the mode for links, the chain of folders being copied, and the
// failures and skipped entries gathered on the way. Call copy_folder, then finish, and read
// skipped() last.
class TreeCopier {
  public:
    explicit TreeCopier(Links links) : links_(links) {}

    // Recurses through copy_entry. What throws before the loop, such as a link loop or a folder
    // that cannot be created, goes to the caller: for a nested folder that is the parent's loop,
    // which records it as one failed entry and goes on; for the top folder it ends the copy.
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
        // The error code form keeps a listing that breaks off from throwing. The entries copied so
        // far stay, and the check after the loop records the folder itself as failed.
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path from = it->path();
            const fs::path to = destination / from.filename();
            try {
                copy_entry(from, to);
            } catch (const std::system_error& failure) {
                // This handler has to stand before the one for std::exception, its base class. The
                // error code supplies a brief reason without the paths that what() may contain.
                failures_.push_back({from, to, failure.what(), failure.code().message()});
            } catch (const std::exception& failure) {
                failures_.push_back({from, to, failure.what(), failure.what()});
            }
        }
        if (error) {
            failures_.push_back({source, destination, error.message(), error.message()});
        }
        try {
            // Done after the contents, because adding entries changes the folder's modification
            // time again and a read-only flag set earlier could get in their way.
            platform::copy_times_and_read_only(source, destination);
        } catch (const std::exception&) {
            // Folder times and flags are a courtesy; the files are what counts.
        }
        // Taken off once the folder is done, so two links side by side to the same folder are both
        // copied, and only a link back into the current chain counts as a loop.
        open_folders_.pop_back();
    }

    void finish() {
        if (!failures_.empty()) {
            // Moves the failures out, so the copier keeps no usable list of them afterwards.
            throw TreeCopyError(std::move(failures_));
        }
    }

    std::vector<fs::path> skipped() const { return skipped_; }

  private:
    void copy_entry(const fs::path& from, const fs::path& to) {
        if (links_ == Links::follow) {
            // Follows links, so a link to a folder is copied as a folder with its contents.
            if (fs::is_directory(from)) {
                copy_folder(from, to);
            } else {
                copy_file_with_times(from, to);
            }
            return;
        }
        // Comes before the folder test, so a link to a folder is recreated as a link and not
        // walked into.
        if (platform::is_link(from)) {
            platform::copy_link(from, to);
            return;
        }
        const fs::file_status own = fs::symlink_status(from);
        if (special_kind_name(own.type())) {
            // Opening a pipe would wait for a writer and a device may never
            // end; neither holds anything a backup could give back.
            skipped_.push_back(from);
        } else if (fs::is_directory(own)) {
            copy_folder(from, to);
        } else {
            copy_file_with_times(from, to);
        }
    }

    Links links_;
    // Canonical paths from the top folder down to the current one; resolved, so that a folder
    // reached by another route is still recognised.
    std::vector<fs::path> open_folders_;
    std::vector<CopyFailure> failures_;
    std::vector<fs::path> skipped_;
};

}  // namespace

// The base class is initialised before the member, so describe reads the list before it is moved
// away.
TreeCopyError::TreeCopyError(std::vector<CopyFailure> failures)
    : std::runtime_error(describe(failures)), failures_(std::move(failures)) {}

TreeCopyError::TreeCopyError(std::vector<CopyFailure> failures, std::string text)
    : std::runtime_error(text), failures_(std::move(failures)) {}

TreeCopyError TreeCopyError::summarized() const {
    return TreeCopyError(failures_, summarize(failures_));
}

void copy_file_with_times(const fs::path& source, const fs::path& destination) {
    // Contents first: writing them would change the modification time, and a read-only flag could
    // block the writing.
    platform::copy_file_contents(source, destination);
    platform::copy_times_and_read_only(source, destination);
}

void copy_tree(const fs::path& source, const fs::path& destination) {
    refuse_existing_destination(source, destination);
    refuse_non_folder(source, destination, fs::status(source));
    // Has to run before create_parents, which could otherwise make folders inside the source
    // before the copy is refused.
    refuse_copy_into_itself(source, destination);
    create_parents(destination);
    TreeCopier copier(Links::follow);
    copier.copy_folder(source, destination);
    copier.finish();
}

std::vector<fs::path> copy_tree_keeping_links(const fs::path& source, const fs::path& destination) {
    refuse_existing_destination(source, destination);
    // A link as source is recreated whatever it points to, even nothing, so the folder checks
    // below do not apply to it.
    if (platform::is_link(source)) {
        create_parents(destination);
        platform::copy_link(source, destination);
        return {};
    }
    refuse_non_folder(source, destination, fs::symlink_status(source));
    refuse_copy_into_itself(source, destination);
    create_parents(destination);
    TreeCopier copier(Links::keep);
    copier.copy_folder(source, destination);
    // Throws if any entry failed, and the caller then gets no list of skipped entries.
    copier.finish();
    return copier.skipped();
}

}  // namespace twk
