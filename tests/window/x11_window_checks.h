#pragma once

#include "x11_session.h"

namespace twk::x11 {

// Height in pixels of the product name "Tarnwick" in the window's header: the
// rows, from the top of the header band's text down to the first empty row,
// that hold dark text pixels. The name has no descenders, so this is about
// 0.73 of the font's pixel size.
int product_name_height(Session& session, const WindowInfo& window);

}  // namespace twk::x11
