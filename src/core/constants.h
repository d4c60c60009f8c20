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

}  // namespace twk
