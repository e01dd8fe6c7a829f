// The options both front ends take, spelled and read alike: -h/--help,
// -V/--version, -H/--handle N, and the platform's own (the seam's).
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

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

// -w/--local-wwn WWN, this switch's WWN, read into text and described in
// help as description; the caller makes it required where it is.
CLI::Option *add_local_wwn_option(CLI::App &app, std::string &text,
                                  const std::string &description);

// The WWN of --local-wwn's text, as operators write WWNs and never 0: ""
// with it in wwn, or the usage error's message.
std::string read_local_wwn(const std::string &text, uint64_t &wwn);

}  // namespace front_end
