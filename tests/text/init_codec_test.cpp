/*
 * Checks the conversion between the bytes of an init.py and UTF-8 text. Decoding tries UTF-8, then
 * GB18030, then Latin-1, which accepts any byte, and reports the encoding it used along with the
 * text. encode_init_text takes that encoding back and, together with the coding declaration in the
 * text, settles whether the file returns to its old encoding or becomes UTF-8.
 */
#include "core/initpy/init_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twk {
namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
    TextEncoding encoding;
};

// An encoding is used only if it fits the whole input; one bad byte sends everything to the next.
// \xED\xA0\x80 fails as UTF-8 because it encodes a surrogate, and as GB18030 because ED A0 is a
// pair but 80 is left alone, so Latin-1 gives three characters.
TEST(DecodeInitBytes, TakesTheFirstEncodingThatAcceptsEveryByte) {
    const std::vector<DecodeCase> cases = {
        {"ascii", "import os\n", "import os\n", TextEncoding::utf8},
        {"empty", "", "", TextEncoding::utf8},
        {"utf-8", "# 中文\n", "# 中文\n", TextEncoding::utf8},
        {"one BOM dropped", "\xEF\xBB\xBFx = 1\n", "x = 1\n", TextEncoding::utf8},
        {"second BOM kept", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx", TextEncoding::utf8},
        {"U+FFFD itself is valid", "\xEF\xBF\xBD", "\uFFFD", TextEncoding::utf8},
        {"gb18030 two-byte", "# \xD6\xD0\xCE\xC4\n", "# 中文\n", TextEncoding::gb18030},
        {"gb18030 four-byte", "\x81\x30\x81\x30", "\u0080", TextEncoding::gb18030},
        {"gb18030 where utf-8 fails", "\xC0\xAF", "\u8721", TextEncoding::gb18030},
        {"lone 0x80", "a\x80z", "a\u0080z", TextEncoding::latin1},
        {"lone 0xFF", "\xFF", "\u00FF", TextEncoding::latin1},
        {"cut off in both", "ok \xE4", "ok \u00E4", TextEncoding::latin1},
        {"gb18030 four-byte cut off", "\x81\x30\x81", "\u0081\u0030\u0081", TextEncoding::latin1},
        {"utf-8 encoded surrogate", "\xED\xA0\x80", "\u00ED\u00A0\u0080", TextEncoding::latin1},
    };
    for (const auto& c : cases) {
        const DecodedText decoded = decode_init_bytes(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.what;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
    }
}

TEST(DecodeInitBytes, LatinOneKeepsOneCharacterPerByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const DecodedText decoded = decode_init_bytes(all);
    // 0x80 cannot begin a character in UTF-8 or GB18030, so the full byte range ends in Latin-1.
    // Its text is 384 bytes long, 128 characters of one byte and 128 of two, and encoding must
    // bring it back to 256.
    ASSERT_EQ(decoded.encoding, TextEncoding::latin1);
    const auto back = encode_text(decoded.text, TextEncoding::latin1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(EncodeText, RefusesCharactersTheEncodingLacks) {
    EXPECT_FALSE(encode_text("中", TextEncoding::latin1).has_value());
    // Comparing the optional with a string also fails on an empty result, so no separate has_value
    // check is needed.
    EXPECT_EQ(encode_text("é", TextEncoding::latin1), std::string("\xE9"));
    EXPECT_EQ(encode_text("中文", TextEncoding::gb18030), std::string("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(encode_text("\U0001F600", TextEncoding::gb18030), std::string("\x94\x39\xFC\x36"));
}

// Line two counts only when line one is blank or a comment, so the same gbk line is found after an
// empty line but not after import os. UTF-8 in its various spellings gives false, as nothing
// special has to be kept for it.
TEST(CodingDeclaration, FollowsPythonsFirstTwoLinesRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"# -*- coding: latin-1 -*-\n", true},
        {"# -*- coding: utf-8 -*-\n", false},
        {"# coding=gb18030\n", true},
        {"#!/usr/bin/python\n# vim: set fileencoding=cp1252 :\n", true},
        {"\n# coding: gbk\n", true},
        {"import os\n# coding: gbk\n", false},
        {"x = 1\n\n# coding: gbk\n", false},
        {"# coding: UTF8\n", false},
        {"# coding: utf_8\n", false},
        {"# coding: utf-8-sig\n", false},
        {"  \t# coding: latin1", true},
        {"print('coding: latin-1')\n", false},
        {"# no declaration\n# nor here\n# coding: gbk\n", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(declares_non_utf8_coding(text), expected) << text;
    }
}

TEST(EncodeInitText, KeepsADeclaredNonUtf8EncodingTrue) {
    const std::string latin_decl = "# -*- coding: latin-1 -*-\nname = '\u00e9'\n";
    // The input holds é as two UTF-8 bytes; written as Latin-1 it is the single byte E9.
    EXPECT_EQ(encode_init_text(latin_decl, TextEncoding::latin1),
              "# -*- coding: latin-1 -*-\nname = '\xE9'\n");
    // Read as UTF-8: nothing to keep, bytes stay UTF-8.
    EXPECT_EQ(encode_init_text(latin_decl, TextEncoding::utf8), latin_decl);
    // Not encodable in the old encoding: UTF-8 it is.
    const std::string widened = latin_decl + "# 中\n";
    EXPECT_EQ(encode_init_text(widened, TextEncoding::latin1), widened);
    // No declaration: UTF-8.
    EXPECT_EQ(encode_init_text("x = '\u00e9'\n", TextEncoding::latin1), "x = '\u00e9'\n");
    EXPECT_EQ(encode_init_text("# coding: gbk\n# 中文\n", TextEncoding::gb18030),
              "# coding: gbk\n# \xD6\xD0\xCE\xC4\n");
}

}  // namespace
}  // namespace twk
