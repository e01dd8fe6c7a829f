// write-fabric-status: writes a fabric status file from its text
// description, as the switch's copy component would.
//
// Exit status: 0 written, 1 the description is bad or the file cannot be
// written, 2 bad arguments.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/common_options.h"
#include "description.h"
#include "status_file.h"
#include "toolbox/ownership.h"

namespace {

// Appends the file to text block by block, binary and unconverted, so NUL bytes and carriage
// returns reach the parser as they stand.
bool read_whole(const std::string &path, std::string &text,
                std::string &error) {
    const sysmgrcmi::FilePtr f(fopen(path.c_str(), "rbe"));
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. On Linux a directory can be opened for reading and fails at this point.
    const bool failed = ferror(f.get()) != 0;
    if (failed) error = path + ": " + strerror(errno);
    return !failed;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "Writes the fabric status file OUTPUT (on the switch\n"
        "/mnt/pss/fabric_copy_r_s_status) from DESCRIPTION, one switch a "
        "line:\n"
        "  WWN IP REASON-CODE SYSERR INVALID [REASON]\n"
        "WWN as 20:00:00:0d:ec:01:02:03 or 0x2000000dec010203; IP an IPv4 or "
        "IPv6\n"
        "address or '-'; numbers in decimal or 0x hex; REASON the rest of "
        "the\n"
        "line, '-' for none, optionally in double quotes; '#' starts a "
        "comment.\n"
        "Exit status: 0 written, 1 bad description or write failure, 2 bad "
        "arguments.",
        "write-fabric-status"};
    std::string description, output;
    app.add_option("DESCRIPTION", description, "the text description")
        ->required();
    app.add_option("OUTPUT", output, "the fabric status file to write")
        ->required();
    app.set_version_flag("-V,--version",
                         front_end::version_text("write-fabric-status"));
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must come before the general one, or they would be reported as bad arguments. For these two,
    // exit() prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "write-fabric-status: %s (try --help)\n", e.what());
        // Returned directly, because app.exit() would give the library's own error codes instead
        // of the documented 2.
        return 2;
    }
    std::string text, error;
    std::vector<write_fabric_status::SwitchAnswer> switches;
    if (!read_whole(description, text, error)) {
        fprintf(stderr, "write-fabric-status: %s\n", error.c_str());
        return 1;
    }
    // The parser's message begins with the line number, so joining it to the path with a bare
    // colon gives "PATH:3: IP 'x': ...".
    if (!write_fabric_status::parse_description(text, switches, error)) {
        fprintf(stderr, "write-fabric-status: %s:%s\n", description.c_str(),
                error.c_str());
        return 1;
    }
    // Reached only once the whole description has parsed, so a bad description leaves an existing
    // output file untouched.
    if (!write_fabric_status::write_status_file(switches, output, error)) {
        fprintf(stderr, "write-fabric-status: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
