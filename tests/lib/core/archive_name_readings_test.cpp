// The readings of a core archive name side by side: one table of names
// fed to every reading (the filter, the walk key, the record fields, the
// strict reading), and the agreements the readings owe each other over
// those names and over names built from every awkward piece.

#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/archive_names.h"
#include "sysmgrcmi.h"
#include "toolbox/archive_name.h"
#include "toolbox/number_parse.h"

namespace {

using sysmgrcmi::archive_selected;
using sysmgrcmi::kGetNextPattern;
using sysmgrcmi::NameLengthKind;
using sysmgrcmi::RecordFields;
using sysmgrcmi::StrictArchiveName;
using sysmgrcmi::WalkKey;

struct Fields {
    uint32_t module;
    std::string process;
    int32_t pid;
    bool operator==(const Fields &) const = default;
};

void PrintTo(const Fields &f, std::ostream *out) {
    *out << "(" << f.module << ", '" << f.process << "', " << f.pid << ")";
}

std::optional<Fields> walk_of(const std::string &name) {
    WalkKey key{};
    if (!sysmgrcmi::walk_key_of(name.c_str(), 7, key)) return std::nullopt;
    EXPECT_EQ(key.name, name.c_str());
    EXPECT_EQ(key.position, 7u);
    return Fields{key.module, std::string(key.proc, key.length), 0};
}

std::optional<Fields> record_of(const std::string &name) {
    RecordFields r{};
    if (!sysmgrcmi::read_record_fields(name.c_str(), r)) return std::nullopt;
    return Fields{r.module, std::string(r.process, r.process_length), r.pid};
}

std::optional<Fields> strict_of(const std::string &name) {
    StrictArchiveName s{};
    if (!sysmgrcmi::read_archive_name_strictly(name, s)) return std::nullopt;
    return Fields{s.module, std::string(s.process), s.pid};
}

bool getnext_lists(const std::string &name) {
    return archive_selected(name.c_str(), kGetNextPattern, kGetNextPattern);
}

const std::string longest_proc(SYSMGRCMI_PROC_NAME_SIZE - 1, 'p'),
    too_long_proc(SYSMGRCMI_PROC_NAME_SIZE, 'p');

struct Reading {
    std::string name;
    bool getnext_lists;
    std::optional<Fields> walk;  // pid not read: 0
    std::optional<Fields> record;
    std::optional<Fields> strict;
};

// Each name, and what each reading makes of it.
const std::vector<Reading> &readings_table() {
    static const std::vector<Reading> table = {
        // The grammar: every reading agrees.
        {"core_0x102_alpha_log.1234.tar.gz", true, Fields{1, "alpha", 0},
         Fields{1, "alpha", 1234}, Fields{1, "alpha", 1234}},
        {"a.b_0x102_ab_log.6.tar.gz", true, Fields{1, "ab", 0},
         Fields{1, "ab", 6}, Fields{1, "ab", 6}},
        {"core_0x102_python3.11_log.3.tar.gz", true, Fields{1, "python3.11", 0},
         Fields{1, "python3.11", 3}, Fields{1, "python3.11", 3}},
        {"core_0x102_my_proc_log.55.tar.gz", true, Fields{1, "my_proc", 0},
         Fields{1, "my_proc", 55}, Fields{1, "my_proc", 55}},
        // Zero-padded and lower-case ids; the largest id the strict
        // reading takes.
        {"core_0x000102_zz_log.1.tar.gz", true, Fields{1, "zz", 0},
         Fields{1, "zz", 1}, Fields{1, "zz", 1}},
        {"core_0x1a02_p_log.3.tar.gz", true, Fields{26, "p", 0},
         Fields{26, "p", 3}, Fields{26, "p", 3}},
        {"core_0x7FFFFFFF_q_log.1.tar.gz", true, Fields{255, "q", 0},
         Fields{255, "q", 1}, Fields{255, "q", 1}},
        // An empty process name, and the longest the walk carries.
        {"core_0x102__log.7.tar.gz", true, Fields{1, "", 0}, Fields{1, "", 7},
         Fields{1, "", 7}},
        {"core_0x102_" + longest_proc + "_log.9.tar.gz", true,
         Fields{1, longest_proc, 0}, Fields{1, longest_proc, 9},
         Fields{1, longest_proc, 9}},
        // Bytes that are no ASCII are process-name bytes like any other.
        {"core_0x102_\xc3\xa9t\xff_log.9.tar.gz", true,
         Fields{1, "\xc3\xa9t\xff", 0}, Fields{1, "\xc3\xa9t\xff", 9},
         Fields{1, "\xc3\xa9t\xff", 9}},
        // 100 bytes: read strictly, but the record cannot give it back.
        {"core_0x102_" + too_long_proc + "_log.9.tar.gz", true, std::nullopt,
         Fields{1, too_long_proc, 9}, Fields{1, too_long_proc, 9}},
        // Capital X: the record's strtol reads it; GETNEXT's prefix does
        // not list it, and the strict reading wants "0x".
        {"core_0X102_alpha_log.5.tar.gz", false, std::nullopt,
         Fields{1, "alpha", 5}, std::nullopt},
        // Ids without 0x: the record reads octal and decimal.
        {"core_0102_p_log.1.tar.gz", false, std::nullopt, Fields{0, "p", 1},
         std::nullopt},
        {"core_1234_p_log.1.tar.gz", false, std::nullopt, Fields{4, "p", 1},
         std::nullopt},
        {"core_ 0x102_p_log.1.tar.gz", false, std::nullopt, Fields{1, "p", 1},
         std::nullopt},
        // "0x" without digits: id 0 for the walk and the record alike.
        {"core_0x_p_log.1.tar.gz", true, Fields{0, "p", 0}, Fields{0, "p", 1},
         std::nullopt},
        // Above 0x7FFFFFFF strtoul and strtol part: module 1 against 0xFF.
        {"core_0x80000102_q_log.1.tar.gz", true, std::nullopt,
         Fields{255, "q", 1}, std::nullopt},
        // A pid beyond 32 bits reads as the maximum.
        {"core_0x102_p_log.99999999999.tar.gz", true, Fields{1, "p", 0},
         Fields{1, "p", INT32_MAX}, std::nullopt},
        // A process name holding "_log.": the first "_log." (walk) and
        // the last '_' (record) part.
        {"core_0x302_p_log.3_log.4.tar.gz", true, std::nullopt,
         Fields{3, "p_log.3", 4}, std::nullopt},
        // No second '_'; "_log." at the second '_'; '.' right after it.
        {"core_0x102.tar.gz", true, std::nullopt, std::nullopt, std::nullopt},
        {"core_0x202_log.1.tar.gz", true, std::nullopt, std::nullopt,
         std::nullopt},
        {"core_0x102_.tar.gz", true, std::nullopt, std::nullopt, std::nullopt},
        // Missing pid dots: none after the pid at all, or no '.' right
        // after its digits (the record finds one further on).
        {"tar.gz_0x302_p_log.6", true, std::nullopt, std::nullopt,
         std::nullopt},
        {"core_0x102_p_log.12tar.gz", true, Fields{1, "p", 0},
         Fields{1, "p", 12}, std::nullopt},
        // Not archives: the filter's fixed tests.
        {"core_0x102_p_log.1.tar.gz.done", false, std::nullopt,
         Fields{1, "p", 1}, std::nullopt},
        {"core_0x102_p_log.1.zip", false, std::nullopt, Fields{1, "p", 1},
         std::nullopt},
        {"nounderscore.tar.gz", false, std::nullopt, std::nullopt,
         std::nullopt},
        {"", false, std::nullopt, std::nullopt, std::nullopt},
    };
    return table;
}

TEST(ArchiveNameReadings, EachReadingOfTheTable) {
    for (const auto &r : readings_table()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(getnext_lists(r.name), r.getnext_lists);
        EXPECT_EQ(walk_of(r.name), r.walk);
        EXPECT_EQ(record_of(r.name), r.record);
        EXPECT_EQ(strict_of(r.name), r.strict);
    }
}

// The library's filter under its process-wide patterns is the toolbox's
// reading under the same patterns.
TEST(ArchiveNameReadings, LibraryFilterIsTheToolboxFilter) {
    const std::pair<const char *, const char *> patterns[] = {
        {kGetNextPattern, kGetNextPattern},
        {"alpha", "0x1"},
        {"1", "0x3"},
        {"", ""},
    };
    for (const auto &[pattern, prefix] : patterns) {
        sysmgrcmi::core::set_filename_pattern(pattern);
        sysmgrcmi::core::set_filename_id_prefix(prefix);
        for (const auto &r : readings_table()) {
            struct dirent e {};
            (void)snprintf(e.d_name, sizeof e.d_name, "%s", r.name.c_str());
            EXPECT_EQ(filename_select(&e) != 0,
                      archive_selected(e.d_name, pattern, prefix))
                << e.d_name << " under '" << pattern << "', '" << prefix << "'";
        }
    }
}

// Names from every awkward piece, and the table's.
std::vector<std::string> awkward_names() {
    std::vector<std::string> names;
    for (const auto &r : readings_table()) names.push_back(r.name);
    const char *leads[] = {"core", "a.b", "", "x_y"};
    const char *ids[] = {"0x102",  "0X102", "0x000102",   "0x1a02",
                         "0x1A05", "0x",    "0x80000102", "0x7FFFFFFF",
                         "102",    "0102",  " 0x5",       "-0x5"};
    const std::string procs[] = {
        "p",       "",           "my_proc",     "p_log.3",          "x.y",
        "p_",      longest_proc, too_long_proc, longest_proc + "x", "\xc3\xa9",
        "\x80\xff"};
    const char *pids[] = {"1", "007", "99999999999", "2147483647", "2147483648",
                          "x", ""};
    const char *tails[] = {".tar.gz", ".tar.gz.done", "tar.gz", ".zip", ""};
    for (const char *lead : leads)
        for (const char *id : ids)
            for (const auto &proc : procs)
                for (const char *pid : pids)
                    for (const char *tail : tails)
                        names.push_back(std::string(lead) + "_" + id + "_" +
                                        proc + "_log." + pid + tail);
    return names;
}

// Where the readings must agree, they do: a name read strictly (with a
// process name the record can hold) is one the walk keys, at the strict
// module and process name, and its record holds the strict fields; a name
// the walk keys is one GETNEXT lists, and its record reads the walk's
// module and process name; a name read strictly is an archive to the
// filter.
TEST(ArchiveNameReadings, ReadingsAgreeWhereTheyMust) {
    size_t strict_count = 0, keyed = 0;
    for (const auto &name : awkward_names()) {
        SCOPED_TRACE(name);
        const auto strict = strict_of(name);
        const auto walk = walk_of(name);
        const auto record = record_of(name);
        if (strict) {
            ++strict_count;
            EXPECT_TRUE(getnext_lists(name));
            EXPECT_EQ(record, strict);
            const bool fits =
                strict->process.size() <= sysmgrcmi::kWalkMaxProcName;
            EXPECT_EQ(walk, fits ? std::optional(Fields{strict->module,
                                                        strict->process, 0})
                                 : std::nullopt);
        }
        if (walk) {
            ++keyed;
            EXPECT_TRUE(getnext_lists(name));
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->module, walk->module);
            EXPECT_EQ(record->process, walk->process);
            EXPECT_LE(walk->process.size(), sysmgrcmi::kWalkMaxProcName);
        }
        if (getnext_lists(name)) {
            EXPECT_TRUE(sysmgrcmi::archive_passes_fixed_tests(name.c_str()));
            // The library's keying of a listed name is the whole reading.
            WalkKey key{};
            const char *n = name.c_str();
            const bool listed_keys =
                sysmgrcmi::walk_key_of_listed(n, strchr(n, '_'), 7, key);
            EXPECT_EQ(listed_keys, walk.has_value());
            if (listed_keys && walk) {
                EXPECT_EQ(key.module, walk->module);
                EXPECT_EQ(std::string(key.proc, key.length), walk->process);
                EXPECT_EQ(sysmgrcmi::walk_module_of(strchr(n, '_')),
                          walk->module);
            }
        }
        EXPECT_EQ(sysmgrcmi::compare_archive_names(name.c_str(), name.c_str()),
                  0);
        // The catalogue's fast readings of the id and the pid are
        // parse_long32's, and the id's end is marked only after the digits
        // the switch writes.
        if (const char *u = strchr(name.c_str(), '_')) {
            const char *end = u;
            EXPECT_EQ(sysmgrcmi::read_archive_id(u + 1, &end),
                      sysmgrcmi::parse_long32(u + 1, 16));
            if (end != nullptr) {
                EXPECT_GT(end, u + 1);
                EXPECT_FALSE(isxdigit(static_cast<unsigned char>(*end)));
            }
        }
        if (const char *d = strchr(name.c_str(), '.')) {
            EXPECT_EQ(sysmgrcmi::read_archive_pid(d + 1),
                      sysmgrcmi::parse_long32(d + 1, 10));
        }
    }
    // The pieces reach every reading: many names are read strictly and
    // keyed, and many are not.
    EXPECT_GT(strict_count, 100u);
    EXPECT_GT(keyed, strict_count);
}

// The walk's places, as the library and the front ends both order them:
// module first, then the process name's length, then its bytes as unsigned
// bytes.
TEST(ArchiveNameReadings, WalkPlaceOrder) {
    struct Place {
        uint32_t module;
        std::string proc;
    };
    const struct {
        Place a, b;
        int order;
    } cases[] = {
        {{1, "zzzz"}, {2, "a"}, -1},       // module before all
        {{2, "zz"}, {2, "aaa"}, -1},       // then length before bytes
        {{2, "fspf"}, {2, "fcpd"}, 1},     // then bytes
        {{2, "a\x7f"}, {2, "a\x80"}, -1},  // unsigned
        {{3, "zone"}, {3, "zone"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.proc + " / " + c.b.proc);
        EXPECT_EQ(sysmgrcmi::compare_walk_places(
                      c.a.module, c.a.proc.size(), c.a.proc.data(), c.b.module,
                      c.b.proc.size(), c.b.proc.data()),
                  c.order);
        EXPECT_EQ(sysmgrcmi::compare_walk_places(
                      c.b.module, c.b.proc.size(), c.b.proc.data(), c.a.module,
                      c.a.proc.size(), c.a.proc.data()),
                  -c.order);
    }
}

// The catalogue order's third key on the names whose mix the kept listing
// leaves to scandir.
TEST(ArchiveNameReadings, CatalogueNameLengthKinds) {
    const std::pair<const char *, NameLengthKind> cases[] = {
        {"core_0x102.tar.gz", NameLengthKind::kNoSecondUnderscore},
        {"core_0x102_.tar.gz", NameLengthKind::kZero},
        {"core_0x102__log.7.tar.gz", NameLengthKind::kOther},
        {"core_0x102_p_log.1.tar.gz", NameLengthKind::kOther},
        {"a.b_0x102_.tar.gz", NameLengthKind::kOther},  // the lead's '.'
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(sysmgrcmi::catalogue_name_length_kind(name), kind) << name;
}

}  // namespace
