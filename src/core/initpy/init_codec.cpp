/*
 * Turns the bytes of an init.py into UTF-8 text and back into bytes. Decoding tries UTF-8, then
 * GB18030, then Latin-1, and returns the encoding that fitted along with the text, for the caller
 * to pass to encode_init_text. That function goes back to the old encoding only when the text
 * itself declares a coding other than UTF-8, and otherwise writes UTF-8. reads_back_as_declared
 * checks separately that encoded text, read with a named codec, comes out the same.
 */
#include "core/initpy/init_codec.h"

#include "core/text/unicode_text.h"

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace twk {

namespace {

// Lets the unique_ptr close the ICU converter on every way out, exceptions included.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_strict_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU converter ") + name + ": " + u_errorName(status));
    }
    // By default ICU puts substitute characters in place of bad sequences and reports success. The
    // stop callbacks, set for both directions, turn these into errors, on which the order of
    // attempts in decode_init_bytes depends.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    return converter;
}

// Converts the whole input strictly from one charset to another; nothing when
// any sequence is invalid or cut off at the end.
std::optional<std::string> convert_strict(const char* to, const char* from,
                                          std::string_view input) {
    // A charset name ICU cannot open throws from here, while input that does not convert gives
    // nullopt.
    Converter source = open_strict_converter(from);
    Converter target = open_strict_converter(to);
    // No charset here takes more than three UTF-8 bytes for one of its bytes
    // (GB18030 <-> UTF-8 at most doubles), so one pass always fits.
    std::string out(input.size() * 3 + 16, '\0');
    // ICU converts by way of UTF-16, and this buffer holds the pieces in between; its size does
    // not limit the input.
    std::array<UChar, 4096> pivot{};
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    const char* in = input.data();
    char* out_ptr = out.data();
    UErrorCode status = U_ZERO_ERROR;
    // The last two flags reset the converters and mark the input as complete, so a sequence cut
    // off at the end is an error and not kept for a next call.
    ucnv_convertEx(target.get(), source.get(), &out_ptr, out.data() + out.size(), &in,
                   input.data() + input.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), true, true, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(out_ptr - out.data()));
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto cp = text::decode_at(bytes, i);
        // U+FFFD marks a sequence that did not decode, but a text may also contain that character
        // itself, spelled EF BF BD. Comparing the bytes tells the two apart.
        if (cp.value == 0xFFFD && bytes.substr(i, 3) != "\xEF\xBF\xBD") {
            return false;
        }
        i += cp.length;
    }
    return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed and not
        // give U+00E9.
        text::append_utf8(out, static_cast<unsigned char>(b));
    }
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = text::decode_at(text, i);
        // Latin-1 ends at U+00FF. A malformed sequence decodes to U+FFFD and so fails here too.
        if (cp.value > 0xFF) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(cp.value));
        i += cp.length;
    }
    return out;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool is_coding_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The encoding name that a line declares the way Python's tokenizer reads it:
// `^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)`.
std::optional<std::string> coding_declared_by(std::string_view line) {
    std::size_t i = line.find_first_not_of(" \t\f");
    if (i == std::string_view::npos || line[i] != '#') {
        return std::nullopt;
    }
    // Each "coding" in the comment gets a try. In "# encoding, coding: gbk" the first one is
    // followed by a comma and passed over, and the second yields "gbk".
    for (std::size_t at = line.find("coding", i); at != std::string_view::npos;
         at = line.find("coding", at + 1)) {
        std::size_t p = at + 6;
        if (p >= line.size() || (line[p] != ':' && line[p] != '=')) {
            continue;
        }
        ++p;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) {
            ++p;
        }
        std::size_t end = p;
        while (end < line.size() && is_coding_name_char(line[end])) {
            ++end;
        }
        if (end > p) {
            return std::string(line.substr(p, end - p));
        }
    }
    return std::nullopt;
}

// Letter case and '_' are levelled first, so "UTF_8_SIG" becomes "utf-8-sig" and matches by the
// "utf-8-" prefix.
bool names_utf8(std::string_view name) {
    std::string n = lower_ascii(name);
    std::replace(n.begin(), n.end(), '_', '-');
    static constexpr std::array<std::string_view, 7> kAliases = {
        "utf-8", "utf8", "u8", "utf", "utf8-ucs2", "utf8-ucs4", "cp65001"};
    return std::find(kAliases.begin(), kAliases.end(), n) != kAliases.end() ||
           n.rfind("utf-8-", 0) == 0;
}

bool is_blank_or_comment(std::string_view line) {
    const std::size_t i = line.find_first_not_of(" \t\f");
    return i == std::string_view::npos || line[i] == '#';
}

}  // namespace

// The order matters: UTF-8 is the strictest test, while GB18030 also accepts many UTF-8 sequences,
// such as C3 A9, and would read them as other characters. Latin-1 comes last because it takes any
// byte, so decoding always gives a text. Empty input counts as UTF-8.
DecodedText decode_init_bytes(std::string_view bytes) {
    std::string_view body = bytes;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    if (is_valid_utf8(body)) {
        return {std::string(body), TextEncoding::utf8};
    }
    // Uses all the bytes again, since a leading EF BB BF is taken as a mark only if the rest is
    // UTF-8.
    if (auto text = convert_strict("UTF-8", "GB18030", bytes)) {
        return {std::move(*text), TextEncoding::gb18030};
    }
    return {latin1_to_utf8(bytes), TextEncoding::latin1};
}

std::optional<std::string> encode_text(std::string_view text, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8:
            return std::string(text);
        case TextEncoding::gb18030:
            return convert_strict("GB18030", "UTF-8", text);
        case TextEncoding::latin1:
            return utf8_to_latin1(text);
    }
    return std::nullopt;
}

std::optional<std::string> declared_coding(std::string_view text) {
    const std::size_t first_end = std::min(text.find('\n'), text.size());
    const std::string_view first = text.substr(0, first_end);
    if (auto name = coding_declared_by(first)) {
        return name;
    }
    // Python looks for a declaration in the first two lines only, and in the second only if the
    // first is blank or a comment. Without a line break there is no second line.
    if (first_end >= text.size() || !is_blank_or_comment(first)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(first_end + 1);
    return coding_declared_by(rest.substr(0, std::min(rest.find('\n'), rest.size())));
}

bool declares_non_utf8_coding(std::string_view text) {
    const std::optional<std::string> name = declared_coding(text);
    return name && !names_utf8(*name);
}

bool reads_back_as_declared(std::string_view text, TextEncoding written_as,
                            std::string_view coding) {
    // Text that the encoding cannot hold counts as not reading back.
    const std::optional<std::string> bytes = encode_text(text, written_as);
    if (!bytes) {
        return false;
    }
    // ICU knows Python's codec names and compares them as Python does, with
    // letter case, '-' and '_' set aside ("latin-1", "gbk", "cp1252").
    try {
        // The declared name may be anything the file says, so the exception for an unknown charset
        // is expected here and becomes false.
        const std::optional<std::string> decoded =
            convert_strict("UTF-8", std::string(coding).c_str(), *bytes);
        return decoded && *decoded == text;
    } catch (const std::runtime_error&) {
        return false;  // a codec ICU does not know
    }
}

// Text read as Latin-1 that declares "latin-1" goes back as Latin-1. If it has since gained a
// character above U+00FF, encode_text gives nothing and the text is written as UTF-8.
std::string encode_init_text(std::string_view text, TextEncoding read_as) {
    if (read_as != TextEncoding::utf8 && declares_non_utf8_coding(text)) {
        if (auto bytes = encode_text(text, read_as)) {
            return std::move(*bytes);
        }
    }
    return std::string(text);
}

}  // namespace twk
