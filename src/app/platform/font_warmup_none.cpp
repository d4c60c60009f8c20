/*
 * Starts no thread, so waiting and destruction have nothing to join.
 */
#include "app/platform/font_warmup.h"

namespace twk::app {

FontWarmup::FontWarmup() = default;

FontWarmup::~FontWarmup() = default;

void FontWarmup::wait() {}

}  // namespace twk::app
