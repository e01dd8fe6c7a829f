// A strict check that a text is exactly one well-formed JSON document
// (RFC 8259), with no trailing text.
#pragma once

#include <string>

namespace testing_support {

bool json_well_formed(const std::string &text, std::string *why);

}  // namespace testing_support
