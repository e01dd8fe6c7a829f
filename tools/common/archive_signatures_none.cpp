// Built without the core reader for the target: no archive is analysed,
// and every answer says so.

#include <cstdio>

#include "common/archive_signatures.h"

namespace front_end {

// Empty, but it has to be defined: the defaulted destructor needs a complete type for s_, which
// stays null here.
struct ArchiveSignatures::State {};

ArchiveSignatures::ArchiveSignatures(const SignatureOptions &) {}
ArchiveSignatures::~ArchiveSignatures() = default;

std::vector<SignatureAnswer> ArchiveSignatures::of(
    const std::vector<std::string> &paths) {
    std::vector<SignatureAnswer> out(paths.size());
    // Rows with an empty path get this reason too. failed stays false, so callers see an answer
    // and not a fault of the analysis.
    for (SignatureAnswer &a : out)
        a.reason = "this build has no core reader (libdw, libdebuginfod)";
    return out;
}

std::string ArchiveSignatures::finish() {
    return "";
}

bool ArchiveSignatures::available() {
    return false;
}

std::optional<SignatureAnswer> ArchiveSignatures::start(const std::string &) {
    // Goes through of() with a placeholder path, which is not opened, to keep the message in one
    // place. As this answers at once, there is nothing to collect().
    return of({std::string("-")})[0];
}

bool ArchiveSignatures::busy() const {
    return false;
}

int ArchiveSignatures::helper_fd() const {
    return -1;
}

long long ArchiveSignatures::helper_wait_ms() const {
    return -1;
}

std::optional<SignatureAnswer> ArchiveSignatures::collect() {
    return std::nullopt;
}

int run_analysis_helper(int, char **) {
    fputs("swmgmt: this build has no core reader\n", stderr);
    return 2;
}

}  // namespace front_end
