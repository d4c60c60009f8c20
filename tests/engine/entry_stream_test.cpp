// Entries too large to read whole are streamed straight from a plain archive:
// they come out byte for byte, and any entry that does not end as exactly the
// size and CRC-32 its directory declares is declined, never with a byte past
// that size, so that the archive reader writes it again and names the fault.
#include "core/archive/whole_entry.h"
#include "core/archive/zip_layout.h"
#include "engine_fixture.h"
#include "raw_zip.h"
#include "zip_builder.h"

#include <random>

namespace twk::test {
namespace {

namespace fs = std::filesystem;

// Text-like bytes that deflate well but not to nothing.
std::string text_like(std::size_t size) {
    // The seed is fixed, so each run builds the same bytes and a failure can be repeated.
    std::mt19937 random(7);
    const std::string words[] = {"nuke ", "node ", "merge ", "grade ", "roto ", "\n"};
    std::string text;
    while (text.size() < size) {
        text += words[random() % std::size(words)];
    }
    // The last word can run past the wanted size, so the text is cut back to it.
    text.resize(size);
    return text;
}

// Random bytes that deflate cannot shrink, so a deflated entry made of them stays about as large
// as its content.
std::string noise(std::size_t size) {
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The byte order in which zip headers hold sizes and CRC-32s, so the result can be searched for in
// an archive. 12345 is 0x3039 and gives 39 30 00 00. Bits above the low 32 are dropped.
std::string little_endian32(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The bytes are kept even when the stream declines, so a test can check how much came out before
// that.
struct Streamed {
    std::string bytes;  // what the stream gave before it ended or declined
    bool declined = false;
};

// Reads until the stream ends the loop in one of two ways: no value means declined, zero means the
// entry ended as declared. Any other count is that many bytes at the front of the buffer.
Streamed stream_entry(const fs::path& zip, const ZipDirectoryEntry& entry, std::size_t chunk) {
    EntryStream stream(zip, entry);
    Streamed streamed;
    std::string buffer(chunk, '\0');
    for (;;) {
        const std::optional<std::size_t> got = stream.read(buffer.data(), buffer.size());
        if (!got) {
            streamed.declined = true;
            // And stays declined.
            EXPECT_FALSE(stream.read(buffer.data(), buffer.size()));
            return streamed;
        }
        if (*got == 0) {
            return streamed;
        }
        // Checked before the append, because append stops at the end of the buffer and would hide
        // a count that is too large.
        EXPECT_LE(*got, chunk);
        streamed.bytes.append(buffer, 0, *got);
    }
}

// The directory entry named `name` in the archive.
ZipDirectoryEntry entry_named(const fs::path& zip, const std::string& name) {
    const std::optional<ZipDirectory> directory = read_zip_directory(zip);
    EXPECT_TRUE(directory && directory->plain);
    for (const ZipDirectoryEntry& entry : directory->entries) {
        if (entry.name == name) {
            return entry;
        }
    }
    // This marks the test as failed but does not stop it: the caller goes on with a default entry.
    ADD_FAILURE() << "no entry " << name;
    return {};
}

class EntryStreams : public EngineTest {};

TEST_F(EntryStreams, GiveTheEntryByteForByteInPiecesOfAnySize) {
    // The text is longer than twice the limit, so the loop below skips it for one-byte pieces. The
    // noise is only 777 bytes over the limit and goes through them too, as long as the limit is at
    // least 777.
    const std::string text = text_like(WHOLE_ENTRY_LIMIT * 3 + 12345);
    const std::string random = noise(WHOLE_ENTRY_LIMIT + 777);
    ZipItem stored = zip_file("Tarnwick/stored.bin", random);
    stored.deflate = false;
    // The same bytes as the stored entry, but deflated, so both ways of reading have to give the
    // same result.
    ZipItem incompressible = zip_file("Tarnwick/noise.bin", random);
    const fs::path zip = archive(
        "large.zip", {zip_file("Tarnwick/text.txt", text), stored, incompressible,
                      zip_file("Tarnwick/empty.txt", ""), zip_file("Tarnwick/small.txt", "small")});
    // A build without zlib (the Windows one) streams stored entries only and
    // leaves deflated ones to the archive reader.
    const bool inflates = RawInflater().ready();
#if !defined(_WIN32)
    EXPECT_TRUE(inflates);
#endif
    const struct {
        const char* name;
        const std::string& bytes;
        bool deflated;
    } entries[] = {{"Tarnwick/text.txt", text, true},
                   {"Tarnwick/stored.bin", random, false},
                   {"Tarnwick/noise.bin", random, true}};
    for (const auto& entry : entries) {
        for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{1000}, std::size_t{1}}) {
            if (chunk == 1 && entry.bytes.size() > 2 * WHOLE_ENTRY_LIMIT) {
                continue;  // one byte at a time is slow and proves no more
            }
            SCOPED_TRACE(std::string(entry.name) + " in pieces of " + std::to_string(chunk));
            const Streamed streamed = stream_entry(zip, entry_named(zip, entry.name), chunk);
            if (entry.deflated && !inflates) {
                // Without an inflater the stream has to decline before the first byte, not partway
                // through.
                EXPECT_TRUE(streamed.declined);
                EXPECT_TRUE(streamed.bytes.empty());
                continue;
            }
            EXPECT_FALSE(streamed.declined);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large strings on a
            // failure.
            EXPECT_TRUE(streamed.bytes == entry.bytes);
        }
    }
    for (const char* name : {"Tarnwick/empty.txt", "Tarnwick/small.txt"}) {
        const ZipDirectoryEntry entry = entry_named(zip, name);
        const Streamed streamed = stream_entry(zip, entry, 4096);
        // Method 8 is deflate. The method is taken from the directory rather than assumed, since
        // entries this small may have been stored instead.
        EXPECT_EQ(streamed.declined, entry.method == 8 && !inflates) << name;
    }
}

TEST_F(EntryStreams, DeclineWhatDoesNotEndAsDeclaredAndNeverGiveMore) {
    const std::string text = text_like(WHOLE_ENTRY_LIMIT * 2 + 99);
    const std::string random = noise(WHOLE_ENTRY_LIMIT + 5);
    // The size and CRC-32 as they stand in the headers, used as search patterns. Changing them in
    // the local header and the directory alike leaves the two in agreement, so only the data can
    // show that they are wrong.
    const std::string text_size = little_endian32(text.size());
    const std::string text_crc = little_endian32(zip_crc32(text));
    // The text without its last 1000 bytes. Declaring its size and its CRC-32 makes everything up
    // to the declared end look right, so only the output that follows can give the entry away.
    const std::string prefix = text.substr(0, text.size() - 1000);
    const struct {
        const char* title;
        bool deflate;
        std::vector<std::pair<std::string, std::string>> patches;  // in every header
    } cases[] = {
        {"a deflated entry inflating to more than it declares",
         true,
         {{text_size, little_endian32(text.size() - 1000)}}},
        {"a deflated entry inflating to more than it declares, the CRC-32 of what it declares",
         true,
         {{text_size, little_endian32(prefix.size())},
          {text_crc, little_endian32(zip_crc32(prefix))}}},
        {"a deflated entry inflating to less than it declares",
         true,
         {{text_size, little_endian32(text.size() + 1)}}},
        {"a deflated entry whose CRC-32 is another", true, {{text_crc, little_endian32(12345)}}},
        {"a stored entry with a byte changed",
         false,
         {{random.substr(1000, 16), random.substr(2000, 16)}}},
        {"a stored entry whose CRC-32 is another",
         false,
         {{little_endian32(zip_crc32(random)), little_endian32(54321)}}},
        {"a local header that is not one",
         true,
         {{std::string("PK\x03\x04", 4), std::string("PK\x03\x05", 4)}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ZipItem item = zip_file("Tarnwick/big.bin", c.deflate ? text : random);
        item.deflate = c.deflate;
        // Each case gets an archive of its own, so the patches of one do not carry over into the
        // next.
        const fs::path zip = archive("damaged" + std::to_string(n++) + ".zip", {item});
        for (const auto& [from, to] : c.patches) {
            patch_bytes(zip, from, to);
        }
        // Read after the patches, so the entry holds the changed size and CRC-32. It also checks
        // that the directory still reads as plain, which leaves the stream itself to find the
        // damage.
        const ZipDirectoryEntry entry = entry_named(zip, "Tarnwick/big.bin");
        // 4093 is no power of two, so its reads drift across power-of-two block boundaries, while
        // those of 65536 line up with them.
        for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{4093}}) {
            const Streamed streamed = stream_entry(zip, entry, chunk);
            EXPECT_TRUE(streamed.declined);
            // The bound is the declared size, not the real one: in the first case that is 1000
            // bytes less than the text inflates to.
            EXPECT_LE(streamed.bytes.size(), entry.size);
        }
    }
}

}  // namespace
}  // namespace twk::test
