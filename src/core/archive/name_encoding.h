#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the names an archive does not mark as UTF-8 are read. The format says
// code page 437, but Chinese Windows (Explorer, 7-Zip, Bandizip) writes them
// in code page 936 and macOS's Archive Utility in UTF-8, neither setting the
// UTF-8 flag: read as code page 437 they turn into box-drawing characters. So
// the archive's own bytes decide, once for all its names, so that a folder
// and the entries in it always read alike.
namespace twk {

enum class NameEncoding { utf8, gb18030, code_page_437 };

// A name that is neither marked UTF-8 (flag bit 11) nor comes with a valid
// Info-ZIP Unicode path field (0x7075).
struct UnmarkedName {
    std::string bytes;
    std::uint8_t host;  // "version made by", upper byte
};

struct NameEncodingChoice {
    NameEncoding encoding = NameEncoding::code_page_437;
    // Another encoding in which every name reads as well: GB18030 beside
    // UTF-8 when the archive comes from a DOS or Windows host and its names
    // decode either way. Whoever picks a folder by the names checks that both
    // readings pick the same.
    std::optional<NameEncoding> alternative;
};

// UTF-8 when every name holding a byte >= 0x80 is valid UTF-8; else GB18030
// when every one decodes as GB18030 and comes from an MS-DOS, NTFS or VFAT
// host; else code page 437. Fails with InstallerError naming two entries when
// the names mix encodings: some not UTF-8 while others plainly are (a
// character of three or more UTF-8 bytes), so that no one reading is right
// for all of them.
NameEncodingChoice choose_name_encoding(const std::vector<UnmarkedName>& names);

// The text of an unmarked name in `encoding`. Bytes that do not decode there
// (which the choice above rules out for the names it saw) are read as code
// page 437.
std::string decode_unmarked_name(std::string_view bytes, NameEncoding encoding);

}  // namespace twk
