#pragma once

#include <cstddef>
#include <string>

// Unpredictable names for the installer's temporary files and folders.
namespace twk::text {

// `length` characters drawn from 0-9 and a-z by the system's random source.
std::string random_base36(std::size_t length);

}  // namespace twk::text
