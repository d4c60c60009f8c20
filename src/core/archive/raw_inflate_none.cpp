/*
 * An inflater for builds without zlib: state_ stays null, so ready() is false, and inflate() fails
 * without producing anything.
 */
#include "core/archive/raw_inflate.h"

namespace twk {

struct RawInflater::State {};

RawInflater::RawInflater() = default;

RawInflater::~RawInflater() = default;

bool RawInflater::needs_input() const {
    return true;
}

void RawInflater::give(const char*, std::size_t) {}

RawInflater::Step RawInflater::inflate(char*, std::size_t, std::size_t& produced) {
    produced = 0;
    return Step::failed;
}

}  // namespace twk
