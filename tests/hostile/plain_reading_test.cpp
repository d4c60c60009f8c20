// A central directory read by hand that tells all libzip would is read
// without libzip: the archive reader must then give what it gives through
// libzip, name for name, size for size and byte for byte. libzip itself is
// the oracle, on archives written byte by byte and on the archives of other
// tools' test suites.
#include "core/archive/zip_layout.h"
#include "core/archive/zip_reader.h"
#include "core/installer_error.h"
#include "engine_fixture.h"
#include "raw_zip.h"

#include <array>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// TWK_SHARED_DIR comes from the build as a string literal.
const fs::path CORPUS = fs::path(TWK_SHARED_DIR) / "zipcorpus";
// Bit 11 of a ZIP entry's general purpose flags, which marks the name as UTF-8.
constexpr std::uint16_t UTF8 = 0x0800;

// An entry's bytes, or the text of the reader's failure.
std::string entry_outcome(const ZipArchive& archive, std::uint64_t index) {
    // A failure becomes an ordinary result, so two readers agree on a broken entry when they fail
    // with the same text. Bytes read before the failure are dropped.
    try {
        ZipEntryReader reader = archive.open_entry(index);
        std::string bytes;
        std::array<char, 4096> buffer{};
        // A read of 0 bytes ends the loop. The append takes `got` bytes, as the last piece seldom
        // fills the buffer.
        while (const std::size_t got = reader.read(buffer.data(), buffer.size())) {
            bytes.append(buffer.data(), got);
        }
        return bytes;
    } catch (const std::exception& error) {
        return std::string("failure: ") + error.what();
    }
}

// Reads `zip` by the plain directory and again through libzip; every answer
// of the reader must agree.
void expect_same_reading(const fs::path& zip, const ZipDirectory& directory) {
    SCOPED_TRACE(zip.filename().string());
    // A fatal assertion leaves just this helper; the caller goes on to its next archive.
    ASSERT_TRUE(directory.plain);
    ZipDirectory for_libzip = directory;
    // Clearing the flag on a copy sends the same parsed directory through libzip, so the two
    // readers differ in nothing but their path.
    for_libzip.plain = false;
    // Held by pointer so that the construction can stand inside the try block while the archive
    // outlives it.
    std::unique_ptr<ZipArchive> through_libzip;
    try {
        through_libzip = std::make_unique<ZipArchive>(zip, std::move(for_libzip));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "libzip refuses an archive read as plain: " << error.what();
        return;
    }
    const ZipArchive plain(zip, directory);
    // Fatal, because the loop below uses one index for both archives.
    ASSERT_EQ(plain.entry_count(), through_libzip->entry_count());
    EXPECT_EQ(plain.entry_names(), through_libzip->entry_names());
    EXPECT_EQ(plain.name_encoding(), through_libzip->name_encoding());
    EXPECT_EQ(plain.alternative_names(), through_libzip->alternative_names());
    for (std::uint64_t i = 0; i < plain.entry_count(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(plain.stored_name(i), through_libzip->stored_name(i));
        EXPECT_EQ(plain.entry_sizes(i).size, through_libzip->entry_sizes(i).size);
        EXPECT_EQ(plain.entry_sizes(i).compressed_size,
                  through_libzip->entry_sizes(i).compressed_size);
        EXPECT_EQ(plain.entry_method(i).id, through_libzip->entry_method(i).id);
        EXPECT_EQ(plain.entry_method(i).supported, through_libzip->entry_method(i).supported);
        // Compares content or failure text, so a damaged entry is compared as well and does not
        // end the test.
        EXPECT_EQ(entry_outcome(plain, i), entry_outcome(*through_libzip, i));
    }
}

// Builds one extra field: id and data size as 16-bit little-endian numbers, then the data. Id
// 0x5455 with 9 bytes of data gives 55 54 09 00 and those 9 bytes, 13 in all. The data must stay
// below 65,536 bytes for its size to fit.
std::string extra_field(std::uint16_t id, std::string_view data) {
    std::string field;
    for (const std::uint16_t value : {id, static_cast<std::uint16_t>(data.size())}) {
        field.push_back(static_cast<char>(value & 0xFF));
        field.push_back(static_cast<char>(value >> 8));
    }
    return field + std::string(data);
}

// Takes and returns the entry by value so that calls can be nested inside the case table.
RawEntry with_extra(RawEntry entry, std::string extra) {
    entry.extra = std::move(extra);
    return entry;
}

RawEntry from_host(RawEntry entry, std::uint16_t made_by) {
    entry.made_by = made_by;
    return entry;
}

class PlainReading : public EngineTest {};

// Every case adds its entries to a complete plug-in, writes the archive and checks whether the
// directory counts as plain. Where it does, both readers are compared; where it does not, the flag
// itself is the result.
TEST_F(PlainReading, AgreesWithLibzipAndLeavesToItWhatOnlyItReads) {
    // Info-ZIP's extended timestamp and Unix owner fields, which libzip keeps
    // but gives no meaning that the reader uses.
    const std::string info_zip_extras =
        extra_field(0x5455, std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x00", 9)) +
        extra_field(0x7875, std::string("\x01\x04\x00\x00\x00\x00\x04\x00\x00\x00\x00", 11));
    // Strings with an inner NUL are given with their length, or they would end at it:
    // "Tarnwick/te\0st.txt" is 9 + 2 + 1 + 6 = 18 bytes. The field cut to 5 bytes declares 2 bytes
    // of data and holds 1. The two zero bytes after the last field are too few for another field's
    // 4-byte header. The end record in an entry is 4 + 18 = 22 bytes, the size of a whole one
    // without a comment.
    const struct {
        const char* title;
        std::vector<RawEntry> entries;
        bool plain;
    } cases[] = {
        {"ASCII names", {raw_entry("Tarnwick/readme.txt")}, true},
        {"what libzip takes for ASCII: tab, line feed, carriage return, DEL",
         {raw_entry("Tarnwick/a\tb"), raw_entry("Tarnwick/c\nd"), raw_entry("Tarnwick/e\rf"),
          raw_entry("Tarnwick/del\x7f")},
         true},
        {"control bytes and DEL beside the upper half, unmarked",
         {raw_entry("Tarnwick/\x01\x1b[0m"), raw_entry("Tarnwick/\x7f\x80")},
         true},
        {"code page 437's upper half", {raw_entry("Tarnwick/caf\x82.txt")}, true},
        {"GB18030 from a Windows host",
         {from_host(raw_entry("Tarnwick/\xd6\xd0\xce\xc4.py"), 0x0014),
          from_host(raw_entry("Tarnwick/\xb2\xe5\xbc\xfe/"), 0x0014)},
         true},
        {"a name marked UTF-8 beside GB18030 ones",
         {raw_entry("Tarnwick/\u4e2d\u6587.txt", "data", UTF8),
          from_host(raw_entry("Tarnwick/\xd6\xd0\xce\xc4.py"), 0x0014)},
         true},
        {"UTF-8 not marked", {raw_entry("Tarnwick/\u4e2d\u6587.txt")}, true},
        {"UTF-8 marked", {raw_entry("Tarnwick/\u4e2d\u6587.txt", "data", UTF8)}, true},
        {"extra fields as Info-ZIP writes them",
         {with_extra(raw_entry("Tarnwick/readme.txt"), info_zip_extras)},
         true},
        {"a NUL in a name", {raw_entry(std::string("Tarnwick/te\0st.txt", 18))}, false},
        {"a name marked UTF-8 holding a control byte",
         {raw_entry("Tarnwick/\u4e2d\x01.txt", "x", UTF8)},
         false},
        {"a name marked UTF-8 that ends inside a character",
         {raw_entry("Tarnwick/\xe4\xb8", "x", UTF8)},
         false},
        {"an Info-ZIP Unicode path field",
         {with_extra(raw_entry("Tarnwick/caf\x82.txt"),
                     unicode_path_field("Tarnwick/caf\x82.txt", "Tarnwick/caf\u00e9.txt"))},
         false},
        {"a Zip64 field",
         {with_extra(raw_entry("Tarnwick/z.txt"), extra_field(0x0001, ""))},
         false},
        {"an extra field running past its end",
         {with_extra(raw_entry("Tarnwick/x.txt"), extra_field(0x5455, "ab").substr(0, 5))},
         false},
        {"bytes after the last extra field",
         {with_extra(raw_entry("Tarnwick/x.txt"), info_zip_extras + std::string("\0\0", 2))},
         false},
        {"an encrypted entry", {raw_entry("Tarnwick/secret.txt", "data", 0x0001)}, false},
        // libzip may take that empty archive's end record instead.
        {"an end record's signature in an entry's bytes",
         {raw_entry("Tarnwick/empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'))},
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<RawEntry> entries = raw_plugin_files("Tarnwick");
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const fs::path zip = scratch / ("case" + std::to_string(n++) + ".zip");
        write_raw_zip(zip, entries);
        const std::optional<ZipDirectory> directory = read_zip_directory(zip);
        // Fatal, since the directory is dereferenced next; it ends the test, not just this case.
        ASSERT_TRUE(directory);
        EXPECT_EQ(directory->plain, c.plain);
        if (directory->plain) {
            expect_same_reading(zip, *directory);
        }
    }
}

TEST_F(PlainReading, OfOtherToolsArchivesAgreesWithLibzip) {
    int plain = 0;
    int other = 0;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(CORPUS)) {
        // The extension is compared with case, so a file ending in ".ZIP" is passed over.
        if (!file.is_regular_file() || file.path().extension() != ".zip") {
            continue;
        }
        std::optional<ZipDirectory> directory;
        // InstallerError is the one failure let by here; any other exception fails the test. An
        // empty result is not a refusal and counts under `other`.
        try {
            directory = read_zip_directory(file.path());
        } catch (const InstallerError&) {
            continue;  // refused before any reader sees it
        }
        if (directory && directory->plain) {
            ++plain;
            expect_same_reading(file.path(), *directory);
        } else {
            ++other;
        }
    }
    // Most of the corpus is plain; the rest (Zip64, Unicode fields,
    // encryption, other methods) goes through libzip.
    EXPECT_GT(plain, 20);
    // Together the bounds ask for at least 21 plain archives and 6 others. Without them an empty
    // corpus, or a reader that called nothing plain, would pass with nothing compared.
    EXPECT_GT(other, 5);
    std::cout << plain << " corpus archives read as plain, " << other << " through libzip\n";
}

}  // namespace
}  // namespace twk::test
