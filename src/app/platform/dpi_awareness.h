#pragma once

namespace twk::app {

// Declares the process DPI-aware, so that sizes are device pixels. Must run
// before the first window exists; does nothing where there is no such call.
void enable_high_dpi_awareness() noexcept;

}  // namespace twk::app
