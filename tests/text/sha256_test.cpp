// SHA-256 against Python's hashlib on random inputs: every length around the
// padding boundaries, random lengths, random splits of the input into
// pieces, both the processor's instructions and the portable rounds, and files.
#include "core/text/sha256.h"

#include "core/files/file_hash.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace twk {
namespace {

namespace fs = std::filesystem;
using text::Sha256;

// hashlib's digest of each file, in order.
std::vector<std::string> python_digests(const test::TempDir& dir,
                                        const std::vector<fs::path>& files) {
    // One path per line, in the order given; the script prints one digest per path, so digest i
    // belongs to files[i].
    std::string list;
    for (const fs::path& file : files) {
        list += test::tool_path(file) + "\n";
    }
    test::write_bytes(dir / "files.txt", list);
    test::write_bytes(dir / "digest.py",
                      "import hashlib, sys\n"
                      "for name in sys.stdin.read().splitlines():\n"
                      "    with open(name, 'rb') as f:\n"
                      "        print(hashlib.sha256(f.read()).hexdigest())\n");
    test::ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, test::tool_path(dir / "digest.py")};
    request.input_file = dir / "files.txt";
    const test::CommandResult result = test::run_process(request);
    // A script that fails midway leaves fewer digests than files, which a caller has to notice
    // before indexing.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> digests;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        digests.push_back(line);
    }
    return digests;
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
    // Drawn as int and then narrowed, because the standard does not allow this distribution for
    // character types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(byte(random));
    }
    return bytes;
}

// The digest of `bytes` fed in pieces cut at random places.
std::string digest_in_pieces(std::mt19937& random, std::string_view bytes, Sha256::Rounds rounds) {
    Sha256 hash(rounds);
    while (!bytes.empty()) {
        // A piece may be empty, which must leave the digest unchanged, and may span more than two
        // 64-byte blocks. Pieces of 100 and 50 bytes, for example, stop 36 bytes into the second
        // block and then 22 bytes into the third.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(
            0, std::min<std::size_t>(bytes.size(), 150))(random);
        hash.update(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    return hash.hex_digest();
}

TEST(Sha256, MatchesHashlibOnRandomInputsWholeAndInPiecesWithEitherRounds) {
    std::mt19937 random(20250314);
    std::vector<std::size_t> sizes;
    // Padding adds a byte and an 8-byte length: 55 bytes of input just fill one block, 56 need a
    // second, and the same step comes at 119/120 and 183/184.
    for (std::size_t size = 0; size <= 200; ++size) {
        sizes.push_back(size);  // every place the padding can fall, over three blocks
    }
    for (int i = 0; i < 40; ++i) {
        sizes.push_back(std::uniform_int_distribution<std::size_t>(201, 100'000)(random));
    }
    const test::TempDir dir;
    std::vector<std::string> inputs;
    std::vector<fs::path> files;
    for (const std::size_t size : sizes) {
        inputs.push_back(random_bytes(random, size));
        // The number is taken before the push, so file i is named "input" plus i and holds
        // inputs[i].
        files.push_back(dir / ("input" + std::to_string(files.size())));
        test::write_bytes(files.back(), inputs.back());
    }
    // One interpreter run covers all 241 files, instead of one start for each.
    const std::vector<std::string> expected = python_digests(dir, files);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("size " + std::to_string(inputs[i].size()));
        for (const Sha256::Rounds rounds : {Sha256::Rounds::fastest, Sha256::Rounds::portable}) {
            EXPECT_EQ(text::sha256_hex(inputs[i], rounds), expected[i]);
            // The generator moves on between calls, so the two kinds of rounds see different cuts
            // of the same input.
            EXPECT_EQ(digest_in_pieces(random, inputs[i], rounds), expected[i]);
        }
        EXPECT_EQ(file_sha256(files[i]), expected[i]);
    }
}

TEST(Sha256, FilesLargerThanOneReadAndUnreadableOnes) {
    std::mt19937 random(7);
    const test::TempDir dir;
    const fs::path large = dir / "large.bin";
    // 3,158,073 bytes: more than 3 MiB, with 57 bytes left over after the last full block, so the
    // padding needs one block more.
    test::write_bytes(large, random_bytes(random, (3u << 20) + 12'345));
    const fs::path empty = dir / "empty.bin";
    test::write_bytes(empty, "");
    EXPECT_EQ(python_digests(dir, {large, empty}),
              (std::vector<std::string>{file_sha256(large), file_sha256(empty)}));

    // Returns a fixed text when nothing is thrown, so a missing exception fails the comparison
    // below and shows why.
    const auto failure = [](const fs::path& path) {
        try {
            file_sha256(path);
        } catch (const fs::filesystem_error& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure(dir / "missing.bin"),
              "filesystem error: cannot open file: No such file or directory [" +
                  (dir / "missing.bin").string() + "]");
    // On Linux a directory can be opened for reading and fails only at the first read, hence
    // "cannot read" here and "cannot open" for the missing file.
    EXPECT_EQ(failure(dir.path()),
              "filesystem error: cannot read file: Is a directory [" + dir.path().string() + "]");
}

}  // namespace
}  // namespace twk
