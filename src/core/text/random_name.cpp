/*
 * Builds a string digit by digit from std::random_device; the uniform distribution makes all 36
 * digits equally likely, with 10 written 'a' and 35 'z'.
 */
#include "core/text/random_name.h"

#include <random>

namespace twk::text {

std::string random_base36(std::size_t length) {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned d = digit(device);
        out.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    }
    return out;
}

}  // namespace twk::text
