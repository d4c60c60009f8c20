#pragma once

#include <optional>
#include <string>
#include <string_view>

// How init.py bytes become text and back.
namespace twk {

enum class TextEncoding { utf8, gb18030, latin1 };

struct DecodedText {
    std::string text;  // UTF-8
    TextEncoding encoding;
};

// Strict UTF-8 (one leading byte-order mark dropped), else GB18030, else Latin-1.
DecodedText decode_init_bytes(std::string_view bytes);

// The UTF-8 text in `encoding`; nothing when a character has no form there.
std::optional<std::string> encode_text(std::string_view text, TextEncoding encoding);

// The source encoding that the first or second line declares (PEP 263), as
// written there.
std::optional<std::string> declared_coding(std::string_view text);

// Whether the first or second line declares (PEP 263) a source encoding other
// than UTF-8.
bool declares_non_utf8_coding(std::string_view text);

// Whether `text`, stored in `written_as`, reads back as the same characters
// when Python decodes the file as `coding` declares: false when a character
// has no form in either, or when the codec is unknown here.
bool reads_back_as_declared(std::string_view text, TextEncoding written_as,
                            std::string_view coding);

// The bytes to store for `text` when the file was read as `read_as`: UTF-8,
// unless the text declares another coding and the file was read in that kind
// of encoding, so that the declaration stays true.
std::string encode_init_text(std::string_view text, TextEncoding read_as);

}  // namespace twk
