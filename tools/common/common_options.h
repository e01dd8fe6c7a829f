// The options both front ends take, spelled and read alike: -h/--help,
// -V/--version, -H/--handle N, and the platform's own (the seam's).
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace front_end {

// "PROGRAM 1.0.0 (PLATFORM)": the library's version and the platform.
std::string version_text(const std::string &program);

// Adds the common options to app (--help described as help; --version
// names app's program).  The handle is read as operators write numbers
// (decimal, or hexadecimal after 0x; 010 is ten), as every other number of
// the tools is.
void add_common_options(CLI::App &app, const char *help, uint32_t &handle);

// How a command line parsed: read (go on); or answered, --help or
// --version printed, with its exit status; or refused, with the usage
// error's message ending "(try 'PROGRAM --help')", for the front end to
// print its way.
struct Parsed {
    bool read = false;
    int status = 0;     // when answered
    std::string error;  // when refused
};

Parsed parse_command_line(CLI::App &app, int argc, char **argv);

}  // namespace front_end
