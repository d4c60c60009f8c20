#include "core/archive/raw_inflate.h"

// Input as const bytes.
#define ZLIB_CONST
#include <zlib.h>

namespace twk {

struct RawInflater::State {
    z_stream stream{};
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {
    // Negative window bits: raw DEFLATE, without zlib's header and trailer.
    if (inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) {
        state_.reset();
    }
}

RawInflater::~RawInflater() {
    if (state_) {
        inflateEnd(&state_->stream);
    }
}

bool RawInflater::needs_input() const {
    return state_->stream.avail_in == 0;
}

void RawInflater::give(const char* data, std::size_t size) {
    state_->stream.next_in = reinterpret_cast<const Bytef*>(data);
    state_->stream.avail_in = static_cast<uInt>(size);
}

RawInflater::Step RawInflater::inflate(char* out, std::size_t size, std::size_t& produced) {
    z_stream& stream = state_->stream;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(size);
    const int result = ::inflate(&stream, Z_NO_FLUSH);
    produced = size - stream.avail_out;
    if (result == Z_STREAM_END) {
        return Step::ended;
    }
    // Z_BUF_ERROR: no progress was possible, which the caller avoids.
    return result == Z_OK ? Step::going : Step::failed;
}

}  // namespace twk
