#pragma once

#include <string_view>

namespace twk {

inline constexpr std::string_view APP_NAME = "Vellorin";
inline constexpr std::string_view APP_VERSION = "1.0";

inline constexpr std::string_view DEFAULT_PLUGIN_NAME = "Tarnwick";

inline constexpr std::string_view INIT_BLOCK_START =
    "# >>> Tarnwick plugin one-click installer starting. >>>";
inline constexpr std::string_view INIT_BLOCK_END =
    "# <<< Tarnwick plugin one-click installer finished. <<<";
inline constexpr std::string_view INIT_CODING_LINE = "# -*- coding: utf-8 -*-";

// The installer's own entries in a target folder, as patterns where '*' stands
// for any run of characters: the backup folder (and whatever else the
// installer may keep beside it under this prefix), init.py, and the file that
// init.py's new content is written to before it is renamed over init.py.
inline constexpr std::string_view INSTALLER_ENTRY_PATTERNS[] = {
    ".twk_installer*",
    "init.py",
    "init.py.twk-*.tmp",
};

}  // namespace twk
