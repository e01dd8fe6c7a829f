/*
 * Splits an optional unit letter off a number and scales the number by it.
 */
#include "byte_size.h"

#include "toolbox/number.h"

namespace swmgmt {

bool parse_byte_size(const std::string &text, uint64_t &out) {
    if (text.empty()) return false;
    uint64_t unit = 1;
    std::string digits = text;
    switch (text.back()) {
        case 'K':
            unit = uint64_t{1} << 10;
            break;
        case 'M':
            unit = uint64_t{1} << 20;
            break;
        case 'G':
            unit = uint64_t{1} << 30;
            break;
    }
    if (unit != 1) digits.pop_back();
    uint64_t v = 0;
    // Dividing the limit keeps the product from wrapping: with G, 17179869183 passes and
    // 17179869184 is refused.
    if (!sysmgrcmi::parse_u64(digits, v) || v > UINT64_MAX / unit) return false;
    out = v * unit;
    return true;
}

}  // namespace swmgmt
