// Unpacking the archive into a temporary folder and putting the plug-in
// directory in place.
#include "core/archive/extraction.h"

#include "core/archive/whole_entry.h"
#include "core/archive/zip_reader.h"
#include "core/files/background_writeback.h"
#include "core/files/paths.h"
#include "core/files/plugin_location.h"
#include "core/files/tree_copy.h"
#include "core/files/tree_removal.h"
#include "core/installer_error.h"
#include "core/text/path_rules.h"
#include "core/text/random_name.h"
#include "core/text/sha256.h"
#include "core/text/utf8_path.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace twk {

namespace fs = std::filesystem;

namespace {

// One file to write: its entry, where it lands, and once it is written the
// size and digest of the bytes written. The path is kept as UTF-8 text below
// the unpacking's root, '/'-separated, and the digest as its bits: an archive
// of thousands of entries would otherwise hold an absolute path object, with
// a string per component, and a string of digits for each.
struct FileJob {
    std::uint64_t index;  // in the central directory
    std::string path;
    // The path as case-blind file systems compare it, hashed: the jobs of one
    // file go to one thread (two files that share a hash merely share it).
    std::size_t key_hash;
    std::uint64_t size = 0;
    text::Sha256::Digest sha256{};
};

// Every file unpacked, and the hashes that more than one of them has
// (shared_key_hashes), which the writing and the record both ask about.
struct UnpackedFiles {
    std::vector<FileJob> jobs;
    std::vector<std::size_t> shared_key_hashes;
};

// What a file got when it was written.
struct WrittenFile {
    std::uint64_t size;
    text::Sha256::Digest sha256;
};

// Entries are copied through one buffer of this size, whatever their size.
constexpr std::size_t COPY_BUFFER_SIZE = 64 * 1024;

// Files are written by two threads from this many files or bytes on.
constexpr std::size_t TWO_THREADS_FROM_FILES = 32;
constexpr std::uint64_t TWO_THREADS_FROM_BYTES = 1 << 20;

// A large file tells its progress at least this often.
constexpr std::uint64_t REPORT_EVERY_BYTES = 1024 * 1024;

// The bytes and files written so far by every thread, told to the listener,
// if any, only by the thread that runs the operation.
class UnpackMeter {
  public:
    UnpackMeter(const UnpackCallback& listener, std::uint64_t bytes_total,
                std::uint64_t files_total)
        : listener_(listener), bytes_total_(bytes_total), files_total_(files_total) {}

    // From any thread.
    void wrote(std::uint64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
    void file_done() { files_.fetch_add(1, std::memory_order_relaxed); }
    const std::atomic<std::uint64_t>& bytes_written() const { return bytes_; }
    std::uint64_t bytes_total() const { return bytes_total_; }

    // From the operation's thread: told after every file and every MiB.
    void report(bool always = false) {
        if (!listener_) {
            return;
        }
        const UnpackedAmount amount{bytes_.load(), bytes_total_, files_.load(), files_total_};
        if (!always && amount.files_done == told_files_ &&
            amount.bytes_done - told_bytes_ < REPORT_EVERY_BYTES) {
            return;
        }
        told_bytes_ = amount.bytes_done;
        told_files_ = amount.files_done;
        listener_(amount);
    }

  private:
    const UnpackCallback& listener_;
    std::uint64_t bytes_total_;
    std::uint64_t files_total_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> files_{0};
    std::uint64_t told_bytes_ = 0;
    std::uint64_t told_files_ = 0;
};

fs::path create_temporary_folder() {
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "twk_installer_" + text::random_base36(12);
        if (fs::create_directory(parent / name)) {
            return parent / name;
        }
    }
    throw fs::filesystem_error("cannot create a temporary folder", parent,
                               std::make_error_code(std::errc::file_exists));
}

fs::path join(const fs::path& root, const std::vector<std::string>& components) {
    fs::path path = root;
    for (const std::string& component : components) {
        path /= path_from_utf8(component);
    }
    return path;
}

std::string joined(const std::vector<std::string>& components) {
    std::string text;
    for (const std::string& component : components) {
        text += text.empty() ? component : "/" + component;
    }
    return text;
}

// Where a job's file lands: `relative` is '/'-separated, as the job keeps it.
fs::path below(const fs::path& root, std::string_view relative) {
    fs::path path = root;
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        path /= path_from_utf8(relative.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

// The hashes that more than one job has: the jobs of a file given twice, in
// one spelling or in two that a case-blind file system takes for one. Such
// files are few, so their list costs little beside the jobs.
std::vector<std::size_t> shared_key_hashes(const std::vector<FileJob>& jobs) {
    std::vector<std::size_t> hashes;
    hashes.reserve(jobs.size());
    for (const FileJob& job : jobs) {
        hashes.push_back(job.key_hash);
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<std::size_t> shared;
    for (std::size_t i = 1; i < hashes.size(); ++i) {
        if (hashes[i] == hashes[i - 1] && (shared.empty() || shared.back() != hashes[i])) {
            shared.push_back(hashes[i]);
        }
    }
    return shared;
}

bool is_shared(const std::vector<std::size_t>& shared, std::size_t key_hash) {
    return std::binary_search(shared.begin(), shared.end(), key_hash);
}

// Creates the folders named by the first `count` components below `root`
// that are not in `made`, and adds them to it: the temporary folder is the
// unpacking's own, so a folder made once is not looked for again. `root`
// itself is never created: a temporary folder that was removed while
// unpacking (by a cleaner of the temporary folder, say) must end the
// unpacking, not come back holding only the later entries.
void create_folders_below(const fs::path& root, const std::vector<std::string>& components,
                          std::size_t count, std::unordered_set<fs::path::string_type>& made) {
    fs::path path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path /= path_from_utf8(components[i]);
        if (made.count(path.native()) != 0) {
            continue;
        }
        std::error_code error;
        fs::create_directory(path, error);
        if (error) {
            throw fs::filesystem_error("cannot create directory", path, error);
        }
        made.insert(path.native());
    }
}

[[noreturn]] void throw_write_error(const char* what, const fs::path& path) {
    const int error = errno != 0 ? errno : EIO;
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

struct IndexedFailure {
    std::uint64_t index;
    std::exception_ptr error;
};

// Links in the archive become files holding the link text: nothing unpacked
// may point outside the folder.
std::ofstream create_file(const fs::path& target) {
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw_write_error("cannot create file", target);
    }
    return out;
}

void write_bytes(std::ofstream& out, const char* data, std::size_t size, const fs::path& target) {
    errno = 0;
    if (!out.write(data, static_cast<std::streamsize>(size))) {
        throw_write_error("cannot write file", target);
    }
}

void close_file(std::ofstream& out, const fs::path& target) {
    errno = 0;
    out.close();
    if (!out) {
        throw_write_error("cannot write file", target);
    }
}

// What one thread writes with: small entries whole, the others as a stream
// through an archive reader of its own (the first thread's is the caller's).
class FileWriter {
  public:
    // The thread that runs the operation reports; the others only count.
    FileWriter(const fs::path& zip_path, const ZipArchive* shared, UnpackMeter& meter, bool reports)
        : zip_path_(zip_path),
          whole_(zip_path),
          archive_(shared),
          meter_(meter),
          reports_(reports) {}

    // The job's file below `root`; the job takes its size and digest.
    void write(const ZipArchive& names, const fs::path& root, FileJob& job) {
        const std::uint64_t index = job.index;
        const fs::path target = below(root, job.path);
        const ZipDirectoryEntry& entry = names.directory().entries.at(index);
        WrittenFile file{};
        if (whole_.read(entry, bytes_)) {
            std::ofstream out = create_file(target);
            write_bytes(out, bytes_.data(), bytes_.size(), target);
            close_file(out, target);
            meter_.wrote(bytes_.size());
            text::Sha256 digest;
            digest.update(std::string_view(bytes_.data(), bytes_.size()));
            file = {bytes_.size(), digest.digest()};
        } else {
            file = stream(names, index, target);
        }
        job.size = file.size;
        job.sha256 = file.sha256;
        meter_.file_done();
        if (reports_) {
            meter_.report();
        }
    }

  private:
    // Straight from the archive when it is plain; when that declines, the
    // archive reader writes the file again and names what is wrong.
    WrittenFile stream(const ZipArchive& names, std::uint64_t index, const fs::path& target) {
        if (!chunk_) {
            chunk_ = std::make_unique<std::array<char, COPY_BUFFER_SIZE>>();
        }
        std::uint64_t counted = 0;
        if (names.directory().plain) {
            EntryStream entry(zip_path_, names.directory().entries.at(index));
            if (std::optional<WrittenFile> file =
                    copy(target, counted,
                         [&](char* data, std::size_t size) { return entry.read(data, size); })) {
                return *file;
            }
        }
        if (archive_ == nullptr) {
            own_ = std::make_unique<ZipArchive>(zip_path_);
            archive_ = own_.get();
        }
        ZipEntryReader entry = archive_->open_entry(index);
        return *copy(target, counted, [&](char* data, std::size_t size) {
            return std::optional<std::size_t>(entry.read(data, size));
        });
    }

    // Writes what `read` gives to a new file at `target`, hashing it; nothing
    // when `read` declines. Of the bytes, those beyond `counted` are told to
    // the meter, and `counted` grows with them: a file written again after a
    // stream declined is not counted twice.
    template <class Read>
    std::optional<WrittenFile> copy(const fs::path& target, std::uint64_t& counted, Read&& read) {
        std::ofstream out = create_file(target);
        text::Sha256 digest;
        std::uint64_t size = 0;
        for (;;) {
            const std::optional<std::size_t> got = read(chunk_->data(), chunk_->size());
            if (!got) {
                return std::nullopt;
            }
            if (*got == 0) {
                break;
            }
            write_bytes(out, chunk_->data(), *got, target);
            digest.update(std::string_view(chunk_->data(), *got));
            size += *got;
            if (size > counted) {
                meter_.wrote(size - counted);
                counted = size;
            }
            if (reports_) {
                meter_.report();
            }
        }
        close_file(out, target);
        return WrittenFile{size, digest.digest()};
    }

    fs::path zip_path_;
    WholeEntryReader whole_;
    const ZipArchive* archive_;
    std::unique_ptr<ZipArchive> own_;
    UnpackMeter& meter_;
    bool reports_;
    std::vector<char> bytes_;
    std::unique_ptr<std::array<char, COPY_BUFFER_SIZE>> chunk_;
};

// Writes every job's file, on two threads where the machine has two cores and
// there is work enough. The first thread, which reports progress, writes some
// jobs itself before anything else, in archive order: the jobs of one file
// (an entry given twice, or in two spellings a case-blind file system takes
// for one), so that the last one wins as it would alone, and the entries too
// large to read whole, so that their progress is told while they are
// written. Every other job is taken, in archive order, by whichever thread is
// free: a fixed share would leave one thread idle while the other writes an
// archive's few large files. A failure stops both threads; then what is left
// is written again one job after the other, in archive order, from the first
// one not written (the failed ones' partial files removed first), so that the
// failure reported is the one a single thread meets: with two threads, one
// filling the disk can make the other fail at an entry that alone would fit.
std::optional<IndexedFailure> write_files(const fs::path& zip_path, const fs::path& root,
                                          const ZipArchive& archive, std::vector<FileJob>& jobs,
                                          const std::vector<std::size_t>& shared,
                                          UnpackMeter& meter) {
    // A second thread pays for itself only with some work to share.
    const bool little = jobs.size() < 2 || (jobs.size() < TWO_THREADS_FROM_FILES &&
                                            meter.bytes_total() < TWO_THREADS_FROM_BYTES);
    const std::size_t threads =
        little ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
    std::vector<char> written(jobs.size(), 0);
    std::atomic<bool> stopped{false};
    std::vector<std::optional<std::size_t>> failed(threads);

    std::vector<char> first_thread_only(jobs.size(), 0);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const ZipDirectoryEntry& entry = archive.directory().entries.at(jobs[j].index);
        first_thread_only[j] = is_shared(shared, jobs[j].key_hash) ||
                               entry.size > WHOLE_ENTRY_LIMIT ||
                               entry.compressed_size > WHOLE_ENTRY_LIMIT;
    }
    std::atomic<std::size_t> next_job{0};
    const auto run = [&](std::size_t lane) {
        FileWriter writer(zip_path, lane == 0 ? &archive : nullptr, meter, lane == 0);
        const auto write = [&](std::size_t j) {
            try {
                writer.write(archive, root, jobs[j]);
                written[j] = 1;
                return true;
            } catch (...) {
                failed[lane] = j;
                stopped.store(true);
                return false;
            }
        };
        if (lane == 0) {
            for (std::size_t j = 0; j < jobs.size() && !stopped.load(); ++j) {
                if (first_thread_only[j] != 0 && !write(j)) {
                    return;
                }
            }
        }
        while (!stopped.load()) {
            const std::size_t j = next_job.fetch_add(1);
            if (j >= jobs.size()) {
                return;
            }
            if (first_thread_only[j] == 0 && !write(j)) {
                return;
            }
        }
    };
    if (threads > 1) {
        std::exception_ptr thread_failure;
        std::mutex done_mutex;
        std::condition_variable done_signal;
        bool second_done = false;
        std::thread second([&] {
            try {
                run(1);
            } catch (...) {
                thread_failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> guard(done_mutex);
            second_done = true;
            done_signal.notify_one();
        });
        try {
            run(0);
            // The other thread's progress is still told from here, until it ends.
            std::unique_lock<std::mutex> lock(done_mutex);
            while (!done_signal.wait_for(lock, std::chrono::milliseconds(20),
                                         [&] { return second_done; })) {
                lock.unlock();
                meter.report();
                lock.lock();
            }
        } catch (...) {
            stopped.store(true);
            second.join();
            throw;
        }
        second.join();
        if (thread_failure) {
            std::rethrow_exception(thread_failure);
        }
        if (!stopped.load()) {
            return std::nullopt;
        }
        for (const std::optional<std::size_t>& j : failed) {
            if (j) {
                std::error_code ignored;
                fs::remove(below(root, jobs[*j].path), ignored);
            }
        }
    }

    FileWriter writer(zip_path, &archive, meter, true);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (written[j] != 0) {
            continue;
        }
        try {
            writer.write(archive, root, jobs[j]);
        } catch (...) {
            return IndexedFailure{jobs[j].index, std::current_exception()};
        }
    }
    return std::nullopt;
}

// Unpacks the entries that land in `folder_in_archive` when it is given, else
// every entry; the others stay in the archive, unread. Folders are made
// first, on this thread, in archive order; then the files are written by up to
// two threads, each file hashed from the bytes it was written with. A failure
// is the one the first failing entry in archive order meets, as if they had
// been unpacked one after the other.
UnpackedFiles unpack_all(const fs::path& zip_path, const fs::path& root,
                         std::optional<std::string_view> folder_in_archive,
                         const UnpackCallback& listener) {
    ZipArchive archive(zip_path);
    const std::vector<std::string> folder =
        folder_in_archive ? text::safe_entry_components(*folder_in_archive, text::NATIVE_PATH_STYLE)
                          : std::vector<std::string>();
    std::vector<FileJob> jobs;
    // Only while the folders are made.
    std::unordered_set<fs::path::string_type> made;
    std::optional<IndexedFailure> folder_failure;
    const std::uint64_t count = archive.entry_count();
    jobs.reserve(count);
    for (std::uint64_t i = 0; i < count && !folder_failure; ++i) {
        const std::string& name = archive.entry_name(i);
        const bool folder_entry = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const std::vector<std::string> components =
            text::safe_entry_components(name, text::NATIVE_PATH_STYLE);
        if (components.empty() ||
            (folder_in_archive &&
             !text::lands_below(components, folder, text::NATIVE_PATH_STYLE))) {
            // Nothing of the name is left to unpack it to, or it is not installed.
            continue;
        }
        try {
            if (folder_entry) {
                create_folders_below(root, components, components.size(), made);
                continue;
            }
            create_folders_below(root, components, components.size() - 1, made);
            std::string path = joined(components);
            const std::size_t key_hash = std::hash<std::string>{}(text::lower_text(path));
            jobs.push_back({i, std::move(path), key_hash});
        } catch (...) {
            // Files of entries before it are still written, as they would be.
            folder_failure = IndexedFailure{i, std::current_exception()};
        }
    }

    std::unordered_set<fs::path::string_type>().swap(made);

    std::uint64_t bytes_total = 0;
    for (const FileJob& job : jobs) {
        bytes_total += archive.directory().entries.at(job.index).size;
    }
    UnpackMeter meter(listener, bytes_total, jobs.size());
    meter.report(true);
    BackgroundWriteback writeback(root, jobs.size(), meter.bytes_written());
    std::vector<std::size_t> shared = shared_key_hashes(jobs);
    std::optional<IndexedFailure> failure =
        write_files(zip_path, root, archive, jobs, shared, meter);
    if (!failure && !folder_failure) {
        writeback.finish();
    }
    // What the other thread wrote last, told at the end.
    meter.report();
    if (folder_failure && (!failure || folder_failure->index < failure->index)) {
        failure = folder_failure;
    }
    if (failure) {
        std::rethrow_exception(failure->error);
    }
    return {std::move(jobs), std::move(shared)};
}

// Folders below `root`, each before its sub-folders, in listing order.
std::optional<fs::path> search_by_name(const fs::path& folder, const fs::path& name) {
    const fs::path candidate = folder / name;
    if (fs::is_directory(candidate) && fs::exists(candidate / "__init__.py")) {
        return candidate;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            if (auto found = search_by_name(entry.path(), name)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Where the folder that inspection chose landed; none when inspection was not
// asked, or chose the archive's top.
std::optional<fs::path> landed_folder(const fs::path& root,
                                      std::optional<std::string_view> folder_in_archive) {
    if (!folder_in_archive) {
        return std::nullopt;
    }
    const std::vector<std::string> components =
        text::safe_entry_components(*folder_in_archive, text::NATIVE_PATH_STYLE);
    if (components.empty()) {
        return std::nullopt;
    }
    return join(root, components);
}

std::optional<fs::path> find_by_name(const fs::path& root, std::string_view package_dir_name) {
    const fs::path name = path_from_utf8(package_dir_name);
    if (fs::exists(fs::symlink_status(root / name))) {
        return root / name;
    }
    return search_by_name(root, name);
}

// Names that file systems compare without regard to case (Windows, macOS)
// are one file: the first spelling stays on disk, the last bytes in it.
std::string file_key(const std::string& path) {
#if defined(_WIN32) || defined(__APPLE__)
    return text::lower_text(path);
#else
    return path;
#endif
}

// What was written below the plug-in folder, from the bytes as they were
// written: no second pass over the files. The jobs' paths become the
// record's, so that the two are not held side by side.
InstallRecord record_of(UnpackedFiles unpacked, const fs::path& root, const fs::path& source,
                        std::string_view package_dir_name) {
    std::string prefix = path_to_utf8(source.lexically_relative(root));
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    prefix += '/';
    std::vector<FileJob>& jobs = unpacked.jobs;
    InstallRecord record;
    record.package_dir_name = std::string(package_dir_name);
    record.files.reserve(jobs.size());
    // Only the files given more than once are looked up.
    std::unordered_map<std::string, std::size_t> seen;
    // Below the source as the file system compares names: a case-blind one
    // unpacked "tarnwick/x.py" into the folder "Tarnwick" made before it.
    const std::string prefix_key = file_key(prefix);
    for (FileJob& job : jobs) {
        if (job.path.size() <= prefix.size() ||
            file_key(job.path.substr(0, prefix.size())) != prefix_key) {
            continue;
        }
        std::string path = std::move(job.path);
        path.erase(0, prefix.size());
        if (is_shared(unpacked.shared_key_hashes, job.key_hash)) {
            const auto [at, added] = seen.emplace(file_key(path), record.files.size());
            if (!added) {
                record.files[at->second].size = job.size;
                record.files[at->second].sha256 = job.sha256;
                continue;
            }
        }
        record.files.push_back({std::move(path), job.size, job.sha256});
    }
    std::sort(record.files.begin(), record.files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return record;
}

// Brings the unpacked folder into the target's work folder, beside the
// plug-in folder it is to replace. On the same volume it is renamed: the same
// files, times and flags as the copy gives (unpacked files carry the time of
// unpacking either way), without writing every byte a second time. A rename
// that the system refuses (another volume, say) falls back to the copy.
fs::path stage_folder(const fs::path& source, const fs::path& target) {
    if (!target.empty()) {
        fs::create_directories(target);
    }
    return stage(target, [&](const fs::path& staged) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(source))) {
            fs::rename(source, staged, error);
        }
        if (error || !fs::exists(fs::symlink_status(staged))) {
            copy_tree(source, staged);
        }
    });
}

// Something other than the installer removed or changed what it unpacked, in
// the temporary folder or below the folder staged out of it: a cleaner of
// temporary files, a user's `rm -r` of the temporary folder that had begun
// before the rename and goes on in the new place.
[[noreturn]] void throw_changed_meanwhile(const fs::path& path) {
    throw InstallerError("解压出的文件在放入目标文件夹之前被删除或改动了：" + display_path(path) +
                         "\n可能有其他程序（例如清理临时文件的工具）同时删除了临时文件夹。"
                         "\n插件目录和 init.py 都没有改动。");
}

// The staged folder still holds every file as it was written; without this
// look the install would register a plug-in folder with files missing.
void check_as_unpacked(const fs::path& staged, const InstallRecord& record) {
    for (const RecordedFile& file : record.files) {
        const fs::path path = staged / path_from_utf8(file.path);
        std::error_code error;
        if (fs::file_size(path, error) != file.size || error) {
            throw_changed_meanwhile(path);
        }
    }
}

PlacedPlugin extract(const fs::path& zip_path, std::string_view package_dir_name,
                     const fs::path& destination_root,
                     std::optional<std::string_view> folder_in_archive,
                     const UnpackCallback& listener, const std::function<void()>& before_placing) {
    const fs::path temporary = create_temporary_folder();
    PlacedPlugin placed;
    try {
        UnpackedFiles unpacked = unpack_all(zip_path, temporary, folder_in_archive, listener);
        std::optional<fs::path> source = landed_folder(temporary, folder_in_archive);
        if (source && !fs::exists(fs::symlink_status(*source))) {
            throw_changed_meanwhile(*source);  // unpacked there a moment ago
        }
        if (!source) {
            source = find_by_name(temporary, package_dir_name);
        }
        if (!source) {
            throw InstallerError("解压后未找到插件目录：" + std::string(package_dir_name) +
                                 "。请检查压缩包内部目录结构。");
        }
        placed.record = record_of(std::move(unpacked), temporary, *source, package_dir_name);
        if (before_placing) {
            before_placing();
        }
        placed.plugin_dir = removable_plugin_dir(destination_root, package_dir_name);
        // Replaced, not merged: files only the old directory had must go.
        placed.swap = swap_folder(
            destination_root, placed.plugin_dir, stage_folder(*source, destination_root),
            [&](const fs::path& staged) { check_as_unpacked(staged, placed.record); });
    } catch (...) {
        // A failure to remove the temporary folder replaces the earlier one.
        remove_tree(temporary);
        throw;
    }
    remove_tree(temporary);
    return placed;
}

}  // namespace

PlacedPlugin extract_plugin_directory(const fs::path& zip_path, std::string_view package_dir_name,
                                      const fs::path& destination_root) {
    return extract(zip_path, package_dir_name, destination_root, std::nullopt, {}, {});
}

PlacedPlugin extract_plugin_directory(const fs::path& zip_path, std::string_view package_dir_name,
                                      const fs::path& destination_root,
                                      std::string_view folder_in_archive,
                                      const UnpackCallback& unpacked,
                                      const std::function<void()>& before_placing) {
    return extract(zip_path, package_dir_name, destination_root, folder_in_archive, unpacked,
                   before_placing);
}

}  // namespace twk
