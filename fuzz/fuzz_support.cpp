/*
 * Supports the fuzz targets with process isolation, an aborting failure exit and small text models
 * to compare a library's answers with. Both 32-bit number readings share one 64-bit parse and
 * differ only in clamping and negation, so the width of the host's long does not matter. The name
 * filter takes its patterns as given; callers shorten them first with the cut functions.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/sandbox.h"

namespace fuzz_support {

void enter_sandbox_or_die() {
    // The dictionaries in the source tree and the corpora and crash inputs
    // in the build tree stay reachable wherever the checkout lies.
    std::string why;
    if (!testing_support::enter_sandbox(&why, {SYSMGRCMI_SOURCE_DIR},
                                        {SYSMGRCMI_BINARY_DIR})) {
        fprintf(stderr, "no private mount namespace (%s): not fuzzing\n",
                why.c_str());
        abort();
    }
}

void check_failed(const char *file, int line, const char *what) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    abort();
}

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Sign and magnitude as strtoull reads them; overflow set when the digits'
// value does not fit 64 bits.
struct Reading {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool overflow = false;
};

Reading read_number(const char *text, int base) {
    Reading r;
    const char *p = text;
    while (is_space(*p)) ++p;
    if (*p == '+' || *p == '-') r.negative = *p++ == '-';
    // strtoull would skip white space and take a sign again here.
    if (is_space(*p) || *p == '+' || *p == '-') return r;
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // read as overflow.
    errno = 0;
    r.magnitude = strtoull(p, nullptr, base);
    r.overflow = errno == ERANGE;
    return r;
}

}  // namespace

int32_t long32(const char *text, int base) {
    Reading r = read_number(text, base);
    if (r.negative) {
        // A magnitude of exactly 0x80000000 passes and is negated in 64 bits, giving INT32_MIN
        // without signed overflow.
        if (r.overflow || r.magnitude > 0x80000000ull) return INT32_MIN;
        return static_cast<int32_t>(-static_cast<long long>(r.magnitude));
    }
    if (r.overflow || r.magnitude > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(r.magnitude);
}

uint32_t ulong32(const char *text, int base) {
    Reading r = read_number(text, base);
    if (r.overflow || r.magnitude > UINT32_MAX) return UINT32_MAX;
    auto v = static_cast<uint32_t>(r.magnitude);
    // "-1" gives 0xFFFFFFFF; a magnitude past 32 bits was clamped above, whatever its sign.
    return r.negative ? 0u - v : v;
}

bool select_name(const char *name, const char *pattern, const char *prefix) {
    std::string_view n(name);
    if (n.find("tar.gz.done") != std::string_view::npos) return false;
    if (n.find("tar.gz") == std::string_view::npos) return false;
    if (n.find(pattern) == std::string_view::npos) return false;
    size_t u = n.find('_');
    if (u == std::string_view::npos) return false;
    // Only the start of the id is compared: prefix "0x1" accepts both "c_0x102_..." and
    // "z_0x10_...".
    return n.substr(u + 1).starts_with(prefix);
}

std::string cut_pattern(std::string_view text) {
    std::string s(text.substr(0, text.find('\0')));
    return s.substr(0, 99);
}

std::string cut_prefix(std::string_view text) {
    std::string s(text.substr(0, text.find('\0')));
    // Nine characters drop the last digit of a full-width id: "0xFFFFFFFF" becomes "0xFFFFFFF".
    return s.substr(0, 9);
}

Entry::Entry(std::string_view name) {
    // The extra byte, zeroed by calloc, is the name's NUL; memcpy does not write one.
    const size_t size = offsetof(struct dirent, d_name) + name.size() + 1;
    entry_ = static_cast<struct dirent *>(calloc(1, size));
    FUZZ_CHECK(entry_ != nullptr);
    memcpy(entry_->d_name, name.data(), name.size());
}

Entry::~Entry() {
    free(entry_);
}

std::vector<std::string> split(const uint8_t *data, size_t size,
                               char separator) {
    // Starting with one empty part keeps back() valid: empty input yields one empty string, and a
    // trailing separator adds another.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == separator)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    return parts;
}

}  // namespace fuzz_support
