// A strict UTF-8 check (RFC 3629), written apart from the code under test:
// no overlong forms, no surrogates, nothing above U+10FFFF, no cut or
// stray sequences.
#pragma once

#include <string>

namespace testing_support {

// True when text is well-formed UTF-8; else false with the first bad
// byte's offset in *at.
bool strict_utf8(const std::string &text, size_t *at = nullptr);

}  // namespace testing_support
