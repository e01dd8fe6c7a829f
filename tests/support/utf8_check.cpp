/*
 * Decodes a string sequence by sequence and stops at the first one that is malformed.
 */
#include "utf8_check.h"

#include <cstdint>

namespace testing_support {

bool strict_utf8(const std::string &text, size_t *at) {
    size_t i = 0;
    // i moves only past complete sequences, so the offset reported is that of the lead byte, even
    // when a later byte is wrong.
    auto bad = [&] {
        if (at != nullptr) *at = i;
        return false;
    };
    while (i < text.size()) {
        auto c = static_cast<uint8_t>(text[i]);
        size_t n;
        uint32_t cp, min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07u, min = 0x10000;
        } else {
            return bad();
        }
        if (i + n > text.size()) return bad();
        for (size_t k = 1; k < n; ++k) {
            auto t = static_cast<uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) return bad();
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // min catches overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return bad();
        i += n;
    }
    return true;
}

}  // namespace testing_support
