// A status reason as one line.  The local status file's reason is read with
// its line end; a table's cell and a MIB's text show the line without it.
#pragma once

#include <string_view>

namespace sysmgrcmi {

// text without the line ends ('\n', '\r') at its end; line ends inside it
// stay.
std::string_view reason_line(std::string_view text);

}  // namespace sysmgrcmi
