// Inspecting and installing the archives an audit crafted against the
// central-directory reader, each in a child of its own: wall time and peak
// resident memory. Shapes: thousands of copies of the end record in the
// comment, two readable directories, a name 32,000 levels deep, 65,539
// entries counted modulo 65,536, and 200 MB of zeros beside the plug-in.
// Usage: twk_bench_hostile_archives WORK_DIR
#include "core/archive/inspection.h"
#include "core/operations.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Appends the low `bytes` bytes of `value`, least significant first, as ZIP stores its numbers.
// Higher bits are dropped without an error: 65,539 put into 2 bytes comes out as 3, which the
// modulo 65,536 shape depends on.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// CRC-32 as ZIP uses it, bit by bit.
std::uint32_t crc_of(const std::string& data) {
    // Starting from all ones and inverting at the end are both part of the ZIP checksum, so empty
    // data gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction yields all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

struct Entry {
    std::string name;
    std::string data;
};

// The two halves of an archive before they are joined. Offsets in `directory` count from the start
// of `locals`, so `locals` has to be placed at byte 0 of the file.
struct Built {
    std::string locals;
    std::string directory;
    std::size_t count;
};

Built build(const std::vector<Entry>& entries) {
    Built built{{}, {}, entries.size()};
    for (const Entry& entry : entries) {
        // Taken before the local header is appended, since the directory record must point at that
        // header's first byte.
        const std::uint64_t offset = built.locals.size();
        const std::uint32_t crc = crc_of(entry.data);
        built.locals += std::string("PK\x03\x04", 4);
        put(built.locals, 20, 2);
        put(built.locals, 0, 8);  // flags, method (stored), time, date
        put(built.locals, crc, 4);
        // The compressed and the plain size are equal because the data is stored, so the same
        // number is written twice.
        put(built.locals, entry.data.size(), 4);
        put(built.locals, entry.data.size(), 4);
        put(built.locals, entry.name.size(), 2);
        put(built.locals, 0, 2);
        built.locals += entry.name + entry.data;
        built.directory += std::string("PK\x01\x02", 4);
        put(built.directory, 0x031E, 2);
        put(built.directory, 20, 2);
        put(built.directory, 0, 8);  // flags, method (stored), time, date
        put(built.directory, crc, 4);
        put(built.directory, entry.data.size(), 4);
        put(built.directory, entry.data.size(), 4);
        put(built.directory, entry.name.size(), 2);
        // Eight zero bytes fill four 2-byte fields: extra length, comment length, starting disk
        // and internal attributes.
        put(built.directory, 0, 8);
        // The upper half of the external attributes carries the Unix mode, here a regular file
        // with permissions 0644.
        put(built.directory, 0100644u << 16, 4);
        put(built.directory, offset, 4);
        built.directory += entry.name;
    }
    return built;
}

// Builds the fixed 22-byte end record; the caller appends the `comment` bytes it announces. `disk`
// goes into both disk fields and `count` into both entry counts, each cut to 16 bits. Nothing
// checks the arguments against the real layout, so callers can make records that contradict it.
std::string end_record(std::size_t count, std::size_t size, std::size_t offset, std::size_t comment,
                       int disk) {
    std::string out("PK\x05\x06", 4);
    put(out, disk, 2);
    put(out, disk, 2);
    put(out, count, 2);
    put(out, count, 2);
    put(out, size, 4);
    put(out, offset, 4);
    put(out, comment, 2);
    return out;
}

std::vector<Entry> plugin_with(std::size_t empty_entries) {
    std::vector<Entry> entries = {{"Tarnwick/__init__.py", "# package\n"},
                                  {"Tarnwick/init.py", "print('init')\n"},
                                  {"Tarnwick/menu.py", "print('menu')\n"}};
    for (std::size_t i = 0; i < empty_entries; ++i) {
        entries.push_back({"e/" + std::to_string(i), ""});
    }
    return entries;
}

// 2,900 copies of the archive's end record in its comment, each with its
// comment running to the end of the file.
std::string copies_in_comment(std::size_t entries, int disk) {
    // `plugin_with` already supplies three entries, so `entries` must be at least 3 or the
    // unsigned subtraction wraps round.
    const Built built = build(plugin_with(entries - 3));
    const int copies = 2900;
    // The genuine record always has disk 0. Its comment of 22 * 2,900 = 63,800 bytes stays below
    // the 65,535 that the 2-byte length can hold, which limits how far `copies` can grow.
    std::string out =
        built.locals + built.directory +
        end_record(built.count, built.directory.size(), built.locals.size(), 22 * copies, 0);
    for (int i = 0; i < copies; ++i) {
        // The first copy announces 63,778 bytes and the last one 0, so each comment length fits
        // exactly what follows it.
        out += end_record(built.count, built.directory.size(), built.locals.size(),
                          22 * static_cast<std::size_t>(copies - i - 1), disk);
    }
    return out;
}

std::string two_directories() {
    std::vector<Entry> entries = plugin_with(0);
    for (const char* name : {"Other/__init__.py", "Other/init.py", "Other/menu.py"}) {
        entries.push_back({name, "x"});
    }
    const Built built = build(entries);
    // Tarnwick's three records come first.
    std::size_t split = 0;
    // The search starts one byte past the previous hit, so the record at offset 0 is skipped and
    // three rounds stop at the fourth record, the first one of Other.
    for (int i = 0; i < 3; ++i) {
        split = built.directory.find(std::string("PK\x01\x02", 4), split + 1);
    }
    const std::string tarnwick = built.directory.substr(0, split);
    const std::string other = built.directory.substr(split);
    // The second directory lies behind the first one and its 22-byte end record. Both directories
    // refer to the same local headers, so the entry offsets need no change.
    const std::size_t other_offset = built.locals.size() + tarnwick.size() + 22;
    return built.locals + tarnwick +
           end_record(3, tarnwick.size(), built.locals.size(), other.size() + 22, 0) + other +
           end_record(3, other.size(), other_offset, 0, 0);
}

std::string plain(const std::vector<Entry>& entries) {
    const Built built = build(entries);
    return built.locals + built.directory +
           end_record(built.count, built.directory.size(), built.locals.size(), 0, 0);
}

std::string deep_name() {
    std::vector<Entry> entries = plugin_with(0);
    std::string name = "Tarnwick";
    // Stops at 64,996 bytes, after 32,494 additions of "/a". With "/x" the name has 64,998 bytes
    // and still fits the 2-byte name length.
    while (name.size() + 4 < 65000) {
        name += "/a";
    }
    entries.push_back({name + "/x", "deep"});
    return plain(entries);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The plug-in and 200 MB of zeros under junk/, deflated by libzip.
void write_junk_archive(const fs::path& path) {
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const Entry& entry : plugin_with(0)) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        zip_file_add(archive, entry.name.c_str(), source, 0);
    }
    static std::vector<char> zeros(200u << 20, '\0');
    zip_source_t* source = zip_source_buffer(archive, zeros.data(), zeros.size(), 0);
    zip_file_add(archive, "junk/zeros.bin", source, 0);
    if (zip_close(archive) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
    // Swapping with an empty vector gives the memory back, where `clear` would keep the capacity.
    // A forked child's peak counts what its parent held, so the zeros would otherwise show up in
    // the measurements.
    std::vector<char>().swap(zeros);
}

struct Run {
    double seconds;
    long peak_kib;
    std::string outcome;
};

// Runs `action` in a child; its outcome is "ok" or the first line of its failure.
Run in_child(const std::function<void()>& action) {
    int channel[2];
    if (::pipe(channel) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    // The clock starts before the fork and is read after `wait4`, so the time includes creating
    // and tearing down the child.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome = "ok";
        try {
            action();
        } catch (const std::exception& error) {
            outcome = error.what();
            // Cuts the message at the first full-width colon or line break, whichever comes
            // earlier. A missing one gives `npos`, the largest value, so `min` picks the other,
            // and with neither the whole message stays.
            outcome =
                "refused: " + outcome.substr(0, std::min(outcome.find("："), outcome.find('\n')));
        }
        // The `_exit` that follows skips the stdio flush, so table rows the parent had buffered at
        // the fork are not printed twice.
        [[maybe_unused]] const ssize_t ignored =
            ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[512];
    // Ends when the child's write end closes, which requires the parent to have closed its own
    // copy first. A child that dies before writing leaves the outcome empty.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // `wait4` reports the usage of this one child, so an earlier, larger run does not raise the
    // peak of a later one.
    return {seconds, usage.ru_maxrss, outcome};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORK_DIR\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    // Deletes everything already in WORK_DIR, and the end of the run removes the folder itself, so
    // it must not hold anything worth keeping.
    fs::remove_all(work);
    fs::create_directories(work / "tmp");
    ::setenv("TMPDIR", (work / "tmp").c_str(), 1);

    struct Shape {
        const char* title;
        std::string file;
        bool install;
    };
    const std::vector<Shape> shapes = {
        {"4,000 entries, 2,900 end records in the comment (disk 1)", "copies4000.zip", false},
        {"16,000 entries, 2,900 end records in the comment (disk 1)", "copies16000.zip", false},
        {"500 entries, 2,900 end records in the comment (disk 0)", "copies500.zip", false},
        {"two readable directories (Tarnwick, Other)", "two.zip", false},
        {"one name 64 KB deep (32,000 levels)", "deep.zip", false},
        {"65,539 entries counted modulo 65,536", "many.zip", true},
        {"200 MB of zeros under junk/ (204 KB archive)", "junk.zip", true},
    };
    // The archives are built before the first child starts, so their cost stays out of the
    // timings. The file names must match those in `shapes`.
    write_file(work / "copies4000.zip", copies_in_comment(4000, 1));
    write_file(work / "copies16000.zip", copies_in_comment(16000, 1));
    write_file(work / "copies500.zip", copies_in_comment(500, 0));
    write_file(work / "two.zip", two_directories());
    write_file(work / "deep.zip", deep_name());
    // 65,536 empty entries plus the three plug-in files give 65,539, recorded as 3.
    write_file(work / "many.zip", plain(plugin_with(65536)));
    write_junk_archive(work / "junk.zip");

    std::printf("| archive | size | operation | outcome | seconds | peak RSS |\n");
    std::printf("|---|---:|---|---|---:|---:|\n");
    for (const Shape& shape : shapes) {
        const fs::path zip = work / shape.file;
        const fs::path target = work / ("target-" + shape.file);
        const Run run = in_child([&] {
            if (shape.install) {
                twk::install_from_zip(zip, target);
            } else {
                twk::inspect_plugin_zip(zip);
            }
        });
        std::printf("| %s | %.0f KB | %s | %s | %.2f | %ld MB |\n", shape.title,
                    static_cast<double>(fs::file_size(zip)) / 1000.0,
                    shape.install ? "install" : "inspection", run.outcome.c_str(), run.seconds,
                    run.peak_kib / 1024);
    }
    fs::remove_all(work);
    return 0;
}
