#pragma once

#include <cstddef>
#include <memory>

// A raw DEFLATE stream inflated piece by piece, by zlib. A build without
// zlib's header (the Windows prefix carries zlib's library, which libzip
// links, but not its header) has an inflater that is never ready: there
// deflated entries too large to read whole go through the archive reader.
namespace twk {

class RawInflater {
  public:
    RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    ~RawInflater();

    bool ready() const { return state_ != nullptr; }

    // Whether all input given so far is used up.
    bool needs_input() const;
    // The next piece of input, which must stay until it is used up.
    void give(const char* data, std::size_t size);

    enum class Step { going, ended, failed };
    // Inflates into `out` until it is full, the input is used up or the stream
    // ends; `produced` tells how much of `out` was filled.
    Step inflate(char* out, std::size_t size, std::size_t& produced);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace twk
