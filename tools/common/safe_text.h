// Text from the switch (archive names, process names, reasons) made safe to
// show.  The bytes may be anything; two renderings are made of them:
//
// - for JSON, valid UTF-8: every byte that does not begin a well-formed
//   UTF-8 sequence (overlong forms, surrogates, code points above
//   U+10FFFF, bytes 0xC0, 0xC1 and 0xF5 to 0xFF, cut sequences, stray
//   continuation bytes) becomes U+FFFD, one for each such byte; everything
//   else is kept as it is (the JSON writer escapes control characters);
// - for a table, one line of visible characters: control characters (C0,
//   DEL, C1), bidirectional controls (U+061C, U+200E, U+200F, U+202A to
//   U+202E, U+2066 to U+2069), characters the C library knows no width for
//   and invalid bytes are written as escapes (\x1b, \u202e, \U000e0001,
//   \xff for an invalid byte), and a backslash as \\, so that an escape is
//   never taken for text.  Widths are display columns.
//
// Both front ends show switch text by these rules (swmgmt's tables and the
// subagent's readable columns); the namespace is still swmgmt's, where the
// rules began.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace front_end {

std::string valid_utf8(std::string_view bytes);
// Whether valid_utf8 leaves bytes as they are (no copy made).
bool is_valid_utf8(std::string_view bytes);

struct CellText {
    std::string text;  // UTF-8, escaped as above
    size_t columns;    // display width
};

CellText table_text(std::string_view bytes);

// Display width of text that table_text made.
size_t display_columns(std::string_view utf8);

// Drops a UTF-8 sequence cut off at the end of bytes (as a cut to a
// buffer's size leaves it), so that a cut text does not end in an invalid
// byte.
std::string_view without_cut_sequence(std::string_view bytes);

}  // namespace front_end
