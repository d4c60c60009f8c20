#include "app/platform/dpi_awareness.h"

namespace twk::app {

// Only Windows needs a declaration; other systems report device pixels anyway.
void enable_high_dpi_awareness() noexcept {}

}  // namespace twk::app
