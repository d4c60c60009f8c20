// One encoding for the names an archive does not mark as UTF-8.
#include "core/archive/name_encoding.h"

#include "core/installer_error.h"
#include "core/text/code_page_437.h"
#include "core/text/gb18030.h"
#include "core/text/unicode_text.h"

#include <algorithm>

namespace twk {

namespace {

// "version made by" hosts whose tools write names in the system's ANSI or
// OEM code page: MS-DOS and OS/2 FAT (0), Windows NTFS (10), VFAT (14).
bool is_dos_family(std::uint8_t host) {
    return host == 0 || host == 10 || host == 14;
}

bool is_ascii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Valid UTF-8 holding a character of three or more bytes: what a Chinese,
// Japanese or Korean name is in UTF-8, and what code page 936 or 437 bytes
// almost never happen to form.
bool plainly_utf8(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const text::CodePoint cp = text::decode_at(bytes, i);
        if (cp.length >= 3) {
            return true;
        }
        i += cp.length;
    }
    return false;
}

// The other name is shown as GB18030 reads it where it can: on Chinese
// Windows, where such archives come from, that is the name as written.
[[noreturn]] void refuse_mixed(std::string_view utf8_name, std::string_view other_name) {
    const std::string other = decode_unmarked_name(other_name, NameEncoding::gb18030);
    throw InstallerError("压缩包中的条目名编码混杂：条目“" + text::visible_text(utf8_name) +
                         "”的名字是 UTF-8，条目“" + text::visible_text(other) +
                         "”的名字却不是，无法用同一种编码读出所有文件名。\n"
                         "请用同一个工具重新打包（最好以 UTF-8 保存文件名）。");
}

}  // namespace

NameEncodingChoice choose_name_encoding(const std::vector<UnmarkedName>& names) {
    const UnmarkedName* not_utf8 = nullptr;
    const UnmarkedName* plain_utf8 = nullptr;
    bool all_gb18030 = true;
    bool all_dos = true;
    for (const UnmarkedName& name : names) {
        if (is_ascii(name.bytes)) {
            continue;  // reads alike in all three
        }
        if (!text::is_valid_utf8(name.bytes)) {
            not_utf8 = not_utf8 != nullptr ? not_utf8 : &name;
        } else if (plain_utf8 == nullptr && plainly_utf8(name.bytes)) {
            plain_utf8 = &name;
        }
        all_dos = all_dos && is_dos_family(name.host);
        all_gb18030 = all_gb18030 && text::gb18030_to_utf8(name.bytes).has_value();
    }
    const bool gb18030 = all_gb18030 && all_dos;
    if (not_utf8 == nullptr) {
        return {NameEncoding::utf8,
                gb18030 ? std::optional<NameEncoding>(NameEncoding::gb18030) : std::nullopt};
    }
    if (plain_utf8 != nullptr) {
        refuse_mixed(plain_utf8->bytes, not_utf8->bytes);
    }
    return {gb18030 ? NameEncoding::gb18030 : NameEncoding::code_page_437, std::nullopt};
}

std::string decode_unmarked_name(std::string_view bytes, NameEncoding encoding) {
    switch (encoding) {
        case NameEncoding::utf8:
            if (text::is_valid_utf8(bytes)) {
                return std::string(bytes);
            }
            break;
        case NameEncoding::gb18030:
            if (auto decoded = text::gb18030_to_utf8(bytes)) {
                return std::move(*decoded);
            }
            break;
        case NameEncoding::code_page_437:
            break;
    }
    return text::code_page_437_to_utf8(bytes);
}

}  // namespace twk
