// SHA-256 against the examples of FIPS 180-2 (appendix B and the usual
// two-block and million-byte messages), with either rounds: needs nothing but
// the engine, so it also runs in the Windows build, where the processor's SHA
// instructions are reached through MinGW's compiler.
#include "core/text/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace twk::text {
namespace {

TEST(Sha256KnownAnswers, TheStandardsExamplesWholeAndByteByByte) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        for (const Sha256::Rounds rounds : {Sha256::Rounds::fastest, Sha256::Rounds::portable}) {
            EXPECT_EQ(sha256_hex(c.message, rounds), c.digest);
            Sha256 bytewise(rounds);
            for (const char byte : c.message) {
                bytewise.update(std::string_view(&byte, 1));
            }
            EXPECT_EQ(bytewise.hex_digest(), c.digest);
        }
    }
}

}  // namespace
}  // namespace twk::text
