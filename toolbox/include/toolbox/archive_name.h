// Every reading of a core archive name, side by side.  The grammar:
//   lead '_' id '_' process "_log." pid '.' tail-with-"tar.gz"
// Each reading is a pure function of the name (and of the patterns it is
// given): no process-wide state, no allocation, nothing read past the NUL.
//
// The readings differ on purpose where the library's answers are defined
// by a loose reading and the front ends need a strict one:
//
// clang-format off
//   reading       id / module                process name         pid
//   ------------  -------------------------  -------------------  ----------
//   filter        the text after the first   GET's pattern: a     URI's
//                 '_' begins with a prefix   substring anywhere   pattern: a
//                 (case-sensitive)                                substring
//   catalogue     strtol base 16 after the   length and bytes     strtol 10
//                 first '_' (0X, lower case  from the second '_'  after the
//                 hex, zeros all read)       to the first '.'     first '.'
//   walk key      strtoul base 16, and the   second '_' to the    not read
//                 record's module must be    first "_log." after
//                 the same                   the first '_', under
//                                            100 bytes, and it
//                                            must be the record's
//   record        strtol base 0 between the  second '_' to the    atoi after
//                 first two '_' (0x hex, 0   last '_' (cut to 99  the first
//                 octal, else decimal)       by the caller)       '.' after it
//   strict        "0x" (lower-case x) and    second '_' (right    decimal, at
//                 hex digits up to           after the digits) to most
//                 0x7FFFFFFF, then '_'       the last '_', which  INT32_MAX,
//                                            is the first "_log." then '.'
// clang-format on
//
// Why they differ:
//   - strtoul base 16 (walk) against strtol base 0 (record): the walk orders
//     by the catalogue's module and the record reports the parse's; a name
//     keys only where both give one module (0x80000102: 1 against 0xFF).
//   - first "_log." (walk) against last '_' (record): the walk's key must be
//     the record's process name fed back, so a name keys only where both
//     end at the same '_' (p_log.3_log.4 does not).
//   - the walk carries at most 99 process-name bytes (the record's size);
//     the strict reading has no limit, and a GET answer's name may be cut.
//   - the filter is loose (substring, prefix): GET counts alphabet under
//     alpha and module 26 under 0x1; the front ends re-read the names
//     strictly to show only the exact answers.
//   - the strict reading takes what every other reading agrees on: a name
//     it reads with a process name under 100 bytes is walk-keyable, passes
//     GETNEXT's filter, and its record holds the same module, process and
//     pid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "toolbox/number_parse.h"

namespace sysmgrcmi {

// The module of an id: its bits 8 to 15.
constexpr uint32_t module_of_id(uint32_t id) {
    return (id >> 8) & 0xFF;
}

// ---- Filter (filename_select) ----------------------------------------

// GETNEXT's pattern and id prefix: every name with an id field.
inline constexpr char kGetNextPattern[] = "0x";

// The tests that read no pattern: no "tar.gz.done", a "tar.gz" and a '_'.
bool archive_passes_fixed_tests(const char *name);

// The tests that read the patterns, on a name that passed the fixed tests
// and whose first '_' is at underscore: pattern is a substring of the name
// and the text after the first '_' begins with id_prefix.
bool archive_passes_patterns(const char *name, const char *underscore,
                             const char *pattern, const char *id_prefix);

// Both: whether the filter accepts name under the two patterns.
bool archive_selected(const char *name, const char *pattern,
                      const char *id_prefix);

// ---- A name's numbers, read fast ------------------------------------------

// The id value after a name's first '_', as parse_long32(text, 16) reads
// it.  *digits_end is set just past the id's digits when the id is written
// as the switch writes it (an optional "0x" and one to seven hexadecimal
// digits, below 2^28, so nothing to clamp: read here in one short loop),
// else (white space, a sign, no digit, eight digits or more: read by
// parse_long32) null.  Inline: the catalogue reads one per name.
inline int32_t read_archive_id(const char *text, const char **digits_end) {
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t value = 0;
    int digits = 0;
    for (int d; digits < 8 && (d = hex_digit_value(*p)) >= 0; ++p, ++digits)
        value = (value << 4) | static_cast<uint32_t>(d);
    if (digits == 0 || digits == 8) {
        *digits_end = nullptr;
        return parse_long32(text, 16);
    }
    *digits_end = p;
    return static_cast<int32_t>(value);
}

// The pid after a name's first '.', as parse_long32(text, 10) reads it:
// one to nine decimal digits (nothing to clamp) here, any other text by
// parse_long32.
inline int32_t read_archive_pid(const char *text) {
    int32_t value = 0;
    const char *p = text;
    for (; p - text < 9 && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    if (p == text || (*p >= '0' && *p <= '9')) return parse_long32(text, 10);
    return value;
}

// ---- Catalogue order (filename_compare_func) ---------------------------

// The sign of the first of the five keys that differs (id value, id and
// name length, name length, name text, pid).
int compare_archive_names(const char *a, const char *b);

// How the third key sees a name that passed the fixed tests: no second
// '_' (it then ties with every name-length 0), a process name of length 0
// (from the second '_' to the first '.'), or any other.
enum class NameLengthKind { kNoSecondUnderscore, kZero, kOther };
NameLengthKind catalogue_name_length_kind(const char *name);

// ---- Walk key (GETNEXT's own order) ------------------------------------

struct WalkKey {
    const char *name;   // the whole archive name
    const char *proc;   // its process name, just after the second '_'
    uint32_t module;    // bits 8 to 15 of the id, read with strtoul base 16
    uint32_t length;    // process-name bytes, up to the first "_log."
    uint32_t position;  // in the listing (catalogue order): breaks ties
};

// The walk's order of two places, the library's and the front ends' alike:
// by module, then process-name length, then process-name bytes; the sign
// of the first that differs, 0 for one place (whose archives the catalogue
// order then orders).
inline int compare_walk_places(uint32_t module_a, size_t length_a,
                               const char *proc_a, uint32_t module_b,
                               size_t length_b, const char *proc_b) {
    if (module_a != module_b) return module_a < module_b ? -1 : 1;
    if (length_a != length_b) return length_a < length_b ? -1 : 1;
    const int order = memcmp(proc_a, proc_b, length_a);
    return (order > 0) - (order < 0);
}

// Longest process name a walk key can carry: the record holds 99 bytes and
// a NUL (SYSMGRCMI_PROC_NAME_SIZE; the library checks that they agree).
constexpr uint32_t kWalkMaxProcName = 99;

// Fills key from a name that the walk can key: one that GETNEXT's filter
// lists and that the walk can hand out and key again.  False for any
// other: no second '_', a first "_log." after the first '_' that does not
// lie past the second '_', a process name of 100 bytes or more, or a name whose
// record reads another module or process name than the walk, or none.
bool walk_key_of(const char *name, uint32_t position, WalkKey &key);

// The module the walk reads from the text after the first '_' (at
// underscore).
uint32_t walk_module_of(const char *underscore);

// The same on a name already known to pass GETNEXT's filter, whose first
// '_' is at underscore: the rest of walk_key_of's tests, without the
// filter's scans of the whole name.
bool walk_key_of_listed(const char *name, const char *underscore,
                        uint32_t position, WalkKey &key);

// ---- Record fields (the parse of GET's and GETNEXT's chosen name) ------

struct RecordFields {
    uint32_t module;        // bits 8 to 15 of the id, strtol base 0
    const char *process;    // just after the second '_'
    size_t process_length;  // up to the last '_' (uncut)
    int32_t pid;            // atoi after the first '.' after the last '_'
};

// False when the name has no second '_', no '_' after it, or not two '.'
// after the last '_'.
bool read_record_fields(const char *name, RecordFields &out);

// ---- Strict reading (the front ends') ----------------------------------

struct StrictArchiveName {
    uint32_t module;
    std::string_view process;  // within the name read
    int32_t pid;
};

// LEAD_0xID_PROCESS_log.PID.TAIL with "tar.gz" in it and no "tar.gz.done",
// the id in hex (at most 0x7FFFFFFF), the process name ending at the
// name's last '_', which is the '_' of its first "_log." after the id, and
// the pid decimal (at most 2147483647).  False for any other name: the
// library's readings of such names can disagree.
bool read_archive_name_strictly(std::string_view name, StrictArchiveName &out);

}  // namespace sysmgrcmi
