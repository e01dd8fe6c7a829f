// A status reason as one line: only the line ends at its end go.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "toolbox/reason_text.h"

namespace {

TEST(ReasonLine, DropsTheTrailingLineEndsOnly) {
    struct Case {
        std::string_view text, line;
    };
    const Case cases[] = {
        {"success: copied\n", "success: copied"},
        {"success: copied\r\n", "success: copied"},
        {"success: copied\n\r\n\n", "success: copied"},
        {"success: copied", "success: copied"},
        {"first\nsecond\n", "first\nsecond"},
        {"\rleading kept", "\rleading kept"},
        {"blank kept \t\n", "blank kept \t"},
        {"\n\r\n", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sysmgrcmi::reason_line(c.text), c.line)
            << "'" << std::string(c.text) << "'";
}

TEST(ReasonLine, IsAViewOfTheSameBytes) {
    // A NUL inside the text is a byte like any other; the view starts where
    // the text does.
    const std::string text("a\0b\n", 4);
    const std::string_view line = sysmgrcmi::reason_line(text);
    EXPECT_EQ(line.data(), text.data());
    EXPECT_EQ(line, std::string_view("a\0b", 3));
}

}  // namespace
