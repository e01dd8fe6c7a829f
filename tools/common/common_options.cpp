/*
 * Sets up the shared options on a CLI11 app and turns the outcome of parsing into a Parsed value,
 * so that front ends need not handle CLI11's exceptions. The options are added first and take
 * their values during parse_command_line(); the WWN is kept as text then and checked afterwards by
 * read_local_wwn().
 */
#include "common/common_options.h"

#include <CLI/CLI.hpp>

#include "common/platform_seam.h"
#include "sysmgrcmi.h"
#include "toolbox/number.h"
#include "toolbox/wwn.h"

namespace front_end {

std::string version_text(const std::string &program) {
    return program + " " + std::to_string(SYSMGRCMI_VERSION_MAJOR) + "." +
           std::to_string(SYSMGRCMI_VERSION_MINOR) + "." +
           std::to_string(SYSMGRCMI_VERSION_PATCH) + " (" +
           seam::platform_name() + ")";
}

void add_common_options(CLI::App &app, const char *help, uint32_t &handle) {
    app.set_help_flag("-h,--help", help);
    app.set_version_flag("-V,--version", version_text(app.get_name()),
                         "the version and the platform");
    // CLI11's own reading of an integer is strtoull's base 0 (010 is
    // eight); the handle goes through the tools' one number reading.
    app.add_option(
           "-H,--handle",
           [&handle](const CLI::results_t &values) {
               // Runs during the parse, so handle must outlive it. Returning false makes CLI11
               // throw a ParseError, which parse_command_line() reports as a refusal.
               return values.size() == 1 &&
                      sysmgrcmi::parse_u32(values[0], handle);
           },
           "destination handle of the questions (default 1)")
        ->type_name("NUMBER");
    seam::add_options(app);
}

Parsed parse_command_line(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // These three derive from ParseError, so they must be caught before it, or --help would be
        // reported as a usage error. exit() prints the text and gives the status.
        return {false, app.exit(e), ""};
    } catch (const CLI::CallForAllHelp &e) {
        return {false, app.exit(e), ""};
    } catch (const CLI::CallForVersion &e) {
        return {false, app.exit(e), ""};
    } catch (const CLI::ParseError &e) {
        std::string what = e.what();
        if (what.empty()) what = "bad arguments";
        return {false, 0, what + " (try '" + app.get_name() + " --help')"};
    }
    return {true, 0, ""};
}

CLI::Option *add_local_wwn_option(CLI::App &app, std::string &text,
                                  const std::string &description) {
    return app.add_option("-w,--local-wwn", text, description)
        ->type_name("WWN");
}

std::string read_local_wwn(const std::string &text, uint64_t &wwn) {
    // A WWN of zero parses but is refused, so wwn is to be used only when the returned message is
    // empty.
    if (!sysmgrcmi::parse_wwn(text, wwn) || wwn == 0)
        return "--local-wwn '" + text +
               "' is not a WWN (like 20:00:00:0d:ec:01:02:03)";
    return "";
}

}  // namespace front_end
