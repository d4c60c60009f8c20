// Names in messages: what does not show is written as Python writes it in a
// string literal, so the interpreter's repr is the oracle.
#include "core/text/unicode_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace twk {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

TEST(VisibleText, WritesWhatDoesNotShowAsPythonsReprDoes) {
    // Every code point below U+0100, the white space and invisible ones
    // above, a private-use, an unassigned and an astral one; no quotes or
    // backslashes, which repr escapes and messages need not.
    std::vector<char32_t> code_points;
    for (char32_t c = 0; c < 0x100; ++c) {
        if (c != U'\'' && c != U'"' && c != U'\\') {
            code_points.push_back(c);
        }
    }
    for (const char32_t c : {0x1680, 0x2000, 0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
                             0xFEFF, 0xE000, 0x0378, 0x4E2D, 0x1F600, 0xE0001}) {
        code_points.push_back(c);
    }
    std::string script =
        "import sys\nfor line in sys.stdin.read().split():\n"
        "    s = bytes.fromhex(line).decode('utf-8')\n"
        "    print(repr(s)[1:-1].encode('utf-8').hex())\n";
    std::string input;
    std::vector<std::string> texts;
    for (const char32_t c : code_points) {
        std::string text = "a";
        text::append_utf8(text, c);
        text += "z";
        input += hex(text) + "\n";
        texts.push_back(std::move(text));
    }
    const test::TempDir dir;
    test::write_bytes(dir / "input.txt", input);
    test::write_bytes(dir / "repr.py", script);
    test::ProcessRequest request;
    request.arguments = {TWK_PYTHON_EXECUTABLE, test::tool_path(dir / "repr.py")};
    request.input_file = dir / "input.txt";
    std::istringstream lines(test::run_process(request).output);
    for (const std::string& text : texts) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(hex(text::visible_text(text)), expected) << hex(text);
    }
}

TEST(VisibleText, ShowsBytesThatAreNoUtf8) {
    EXPECT_EQ(text::visible_text("a\xff"
                                 "b\xc3"),
              "a\\xffb\\xc3");
    EXPECT_EQ(text::visible_text(std::string("nul\0end", 7)), "nul\\x00end");
    EXPECT_EQ(text::visible_text("\u4e2d\u6587 plain"), "\u4e2d\u6587 plain");
}

}  // namespace
}  // namespace twk
