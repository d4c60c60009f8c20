#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace twk::test {

struct WrappedArchive {
    bool written = false;
    std::string reason;                // why nothing was written
    std::vector<std::string> skipped;  // entries libzip cannot copy raw, with the reason
};

// Writes a plug-in archive holding Tarnwick/__init__.py, init.py and menu.py
// followed by the entries of `source` under Tarnwick/, in their order, copied
// raw: the same compressed bytes, CRC, method, attributes and name bytes
// (with the UTF-8 mark only where the original had it; duplicates kept).
WrappedArchive wrap_into_plugin(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

}  // namespace twk::test
