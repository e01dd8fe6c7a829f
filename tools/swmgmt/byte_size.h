// A number of bytes as operators write it: decimal (or 0x hexadecimal),
// with an optional K, M or G suffix (powers of 1,024).
#pragma once

#include <cstdint>
#include <string>

namespace swmgmt {

// false for anything else, or a value past 2^64 - 1.
bool parse_byte_size(const std::string &text, uint64_t &out);

}  // namespace swmgmt
