/*
 * Bytes of any amount go in through update, which cuts them into 64-byte blocks; compress folds
 * each block into the eight-word state_, and digest pads the rest and returns that state. What
 * does not fill a block waits in pending_ for the next call. The constructor chooses once per
 * object between the processor's SHA instructions and the portable rounds, which must give the
 * same state for the same blocks. digest feeds its padding through update, so an object yields one
 * digest and is then spent.
 */
#include "core/text/sha256.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace twk::text {

namespace {

// Indexed by round number; the accelerated rounds load four neighbours at once, so order and
// contiguity matter.
constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> INITIAL_STATE = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// `bits` must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t rotate_right(std::uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

// Each byte is widened to unsigned before its shift; as a plain int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
std::uint32_t load_big_endian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TWK_SHA256_X86 1

// The processor's SHA extensions (with SSSE3 and SSE4.1 for the shuffles):
// about ten times the speed of the portable rounds, which matters for the
// archive hash of every install.
bool cpu_has_sha_extensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // A zero return means the processor lacks that cpuid leaf, so the registers hold no answer.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// Rounds in groups of four; each group's schedule words come from the four
// before it (msg1 adds sigma0, the alignment adds w[t-7], msg2 adds sigma1).
// The state stays in registers from one block to the next, and the groups are
// unrolled so that the schedule words do too: about 40 % faster than a block
// at a time.
__attribute__((target("sha,sse4.1"))) void compress_with_sha_extensions(
    std::array<std::uint32_t, 8>& state, const unsigned char* blocks, std::size_t count) {
    // Reverses the bytes within each 32-bit word, since the message is big-endian and the load
    // little-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The state as the instructions want it: ABEF and CDGH.
    const __m128i cdab =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    const __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i words[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            // A ring of four groups: from group 4 on, the slot still holds the words of 16 rounds
            // ago. Group 4 makes w[16..19] from w[0..3] in place.
            __m128i& current = words[group & 3];
            if (group < 4) {
                current = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)),
                    byte_swap);
            } else {
                const __m128i& previous = words[(group + 3) & 3];
                const __m128i with_sigma0 = _mm_sha256msg1_epu32(current, words[(group + 1) & 3]);
                // Joins the last two groups shifted by one word: for group 4 that is w[9..12],
                // taken from w[8..11] and w[12..15].
                const __m128i with_w7 = _mm_add_epi32(
                    with_sigma0, _mm_alignr_epi8(previous, words[(group + 2) & 3], 4));
                current = _mm_sha256msg2_epu32(with_w7, previous);
            }
            __m128i message = _mm_add_epi32(
                current,
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ROUND_CONSTANTS[4 * group])));
            // One instruction does two rounds with the low two message words. Its result is the
            // new ABEF, while the old ABEF serves as the new CDGH, so the two variables swap roles
            // here and swap back in the second call.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // Brings the upper two words down for the other two rounds.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    // Undoes the register order, so that state[0..3] is a to d again and state[4..7] is e to h.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

Sha256::Sha256(Rounds rounds) : state_(INITIAL_STATE) {
#if defined(TWK_SHA256_X86)
    // The processor is asked once per program run; initialization of a local static is
    // thread-safe.
    static const bool available = cpu_has_sha_extensions();
    accelerated_ = rounds == Rounds::fastest && available;
#else
    static_cast<void>(rounds);
#endif
}

void Sha256::compress(const unsigned char* blocks, std::size_t count) {
#if defined(TWK_SHA256_X86)
    // The flag guards the call: on a processor without these instructions it would fault.
    if (accelerated_) {
        compress_with_sha_extensions(state_, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64) {
        compress_portable(blocks);
    }
}

void Sha256::compress_portable(const unsigned char* block) {
    // Sixteen words of schedule kept in a ring, and the eight working
    // variables renamed per round instead of shifted: the compiler keeps them
    // all in registers.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        w[i] = load_big_endian(block + 4 * i);
    }
    std::uint32_t v[8];
    std::memcpy(v, state_.data(), sizeof v);
    for (int i = 0; i < 64; i += 8) {
        for (int j = 0; j < 8; ++j) {
            const int r = i + j;
            // The slot holds w[r-16] until it is overwritten. In round 16, w[0] gains terms from
            // w[1], w[9] and w[14].
            std::uint32_t& wr = w[r & 15];
            if (r >= 16) {
                const std::uint32_t w15 = w[(r - 15) & 15];
                const std::uint32_t w2 = w[(r - 2) & 15];
                wr += (rotate_right(w15, 7) ^ rotate_right(w15, 18) ^ (w15 >> 3)) +
                      w[(r - 7) & 15] + (rotate_right(w2, 17) ^ rotate_right(w2, 19) ^ (w2 >> 10));
            }
            // In round j = 0, a is v[0] and h is v[7]; in j = 1, a is v[7], the slot just written
            // as h. After eight rounds the names are back where they began, hence the inner loop
            // of eight.
            std::uint32_t& a = v[(8 - j) & 7];
            std::uint32_t& b = v[(9 - j) & 7];
            std::uint32_t& c = v[(10 - j) & 7];
            std::uint32_t& d = v[(11 - j) & 7];
            std::uint32_t& e = v[(12 - j) & 7];
            std::uint32_t& f = v[(13 - j) & 7];
            std::uint32_t& g = v[(14 - j) & 7];
            std::uint32_t& h = v[(15 - j) & 7];
            const std::uint32_t t1 =
                h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) +
                (g ^ (e & (f ^ g))) + ROUND_CONSTANTS[r] + wr;
            const std::uint32_t t2 =
                (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) +
                ((a & b) | (c & (a | b)));
            // The slots of d and h become e and a in the next round, so only these two change.
            d += t1;
            h = t1 + t2;
        }
    }
    for (int i = 0; i < 8; ++i) {
        state_[i] += v[i];
    }
}

// Between calls pending_size_ stays below 64. With 10 bytes pending, 100 new ones give 54 to
// complete the block, and the other 46 wait.
void Sha256::update(std::string_view bytes) {
    if (bytes.empty()) {
        return;  // an empty view may hold no pointer at all, which memcpy must not see
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    total_bytes_ += size;
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, data, take);
        pending_size_ += take;
        data += take;
        size -= take;
        if (pending_size_ < pending_.size()) {
            return;
        }
        compress(pending_.data(), 1);
        pending_size_ = 0;
    }
    const std::size_t whole_blocks = size / 64;
    // Whole blocks are read straight from the caller's bytes, without a copy; a count of zero does
    // nothing.
    compress(data, whole_blocks);
    data += 64 * whole_blocks;
    size -= 64 * whole_blocks;
    if (size > 0) {
        std::memcpy(pending_.data(), data, size);
        pending_size_ = size;
    }
}

Sha256::Digest Sha256::digest() {
    // Padding: a one bit, zeros up to 56 bytes into a block, the length in bits.
    const std::uint64_t bit_length = total_bytes_ * 8;
    // 72 bytes is the longest tail: with 56 pending, 64 bytes of marker and zeros plus 8 of
    // length.
    std::array<unsigned char, 72> tail{};
    tail[0] = 0x80;
    // Counts the 0x80 byte too. With 3 pending it is 53, and 3 + 53 + 8 fills one block; from 56
    // on the length no longer fits, so the padding runs into a second block.
    const std::size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_;
    for (int i = 0; i < 8; ++i) {
        tail[zeros + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(bit_length >> (56 - 8 * i));
    }
    // The total is now a multiple of 64, so this call compresses the last block and leaves nothing
    // pending.
    update(std::string_view(reinterpret_cast<const char*>(tail.data()), zeros + 8));
    return state_;
}

std::string Sha256::hex(const Digest& digest) {
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (const std::uint32_t word : digest) {
        // From the highest four bits down, so leading zeros are kept and each word gives eight
        // digits.
        for (int shift = 28; shift >= 0; shift -= 4) {
            hex.push_back(digits[(word >> shift) & 0xF]);
        }
    }
    return hex;
}

std::optional<Sha256::Digest> Sha256::from_hex(std::string_view hex) {
    if (hex.size() != 64) {
        return std::nullopt;
    }
    Digest digest{};
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value < 0) {
            return std::nullopt;
        }
        // Eight digits fill one word, each pushing the earlier ones up by four bits: digits 0 to 7
        // make word 0, digits 8 to 15 word 1.
        digest[i / 8] = (digest[i / 8] << 4) | static_cast<std::uint32_t>(value);
    }
    return digest;
}

std::string sha256_hex(std::string_view bytes, Sha256::Rounds rounds) {
    Sha256 hash(rounds);
    hash.update(bytes);
    return hash.hex_digest();
}

}  // namespace twk::text
