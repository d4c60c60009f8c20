#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4) over bytes, fed in pieces of any size: the digest that
// backup manifests record for archives and init.py copies.
namespace twk::text {

class Sha256 {
  public:
    // The processor's SHA instructions where it has them, else the portable
    // rounds; `portable` forces those (the tests compare both).
    enum class Rounds { fastest, portable };

    // The 256 bits as eight words, the first word's high bits first.
    using Digest = std::array<std::uint32_t, 8>;

    explicit Sha256(Rounds rounds = Rounds::fastest);
    void update(std::string_view bytes);
    // Ends the hash: feed nothing afterwards.
    Digest digest();
    // The digest as 64 lower-case hexadecimal digits; ends the hash too.
    std::string hex_digest() { return hex(digest()); }

    static std::string hex(const Digest& digest);
    // The digest that 64 hexadecimal digits (either case) spell; nothing for
    // any other text.
    static std::optional<Digest> from_hex(std::string_view hex);

  private:
    // `count` blocks of 64 bytes, one after the other.
    void compress(const unsigned char* blocks, std::size_t count);
    void compress_portable(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
    bool accelerated_ = false;
};

std::string sha256_hex(std::string_view bytes, Sha256::Rounds rounds = Sha256::Rounds::fastest);

}  // namespace twk::text
