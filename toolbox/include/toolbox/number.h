// Whole-string numbers as operators write them: decimal, or hexadecimal
// after 0x; no sign, no blanks, nothing after the digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace sysmgrcmi {

bool parse_u64(std::string_view text, uint64_t &out);
bool parse_u32(std::string_view text, uint32_t &out);
// As parse_u32, with an optional leading '-'.
bool parse_i32(std::string_view text, int32_t &out);

}  // namespace sysmgrcmi
