// The listing filter and the catalogue order of core archive names.

#include <dirent.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive_names.h"
#include "support/alloc_tracker.h"
#include "support/fault_injection.h"
#include "sysmgrcmi.h"

namespace {

using sysmgrcmi::core::filename_compare_func;
using sysmgrcmi::core::set_filename_id_prefix;
using sysmgrcmi::core::set_filename_pattern;

struct dirent entry_named(const std::string &name) {
    struct dirent e {};
    snprintf(e.d_name, sizeof e.d_name, "%s", name.c_str());
    return e;
}

bool accepted(const std::string &name) {
    struct dirent e = entry_named(name);
    return filename_select(&e) != 0;
}

int order(const std::string &a, const std::string &b) {
    struct dirent ea = entry_named(a), eb = entry_named(b);
    const struct dirent *pa = &ea, *pb = &eb;
    return filename_compare_func(&pa, &pb);
}

// Every filter test starts from the patterns a process starts with: both
// empty, as before any core call.
class ArchiveFilter : public testing::Test {
protected:
    void SetUp() override {
        set_filename_pattern("");
        set_filename_id_prefix("");
    }
};

bool accepts_as_with_empty_patterns() {
    return accepted("a_b.tar.gz") && accepted("_tar.gz") &&
           !accepted("ab.tar.gz") && !accepted("a_b.tar.gz.done") &&
           !accepted("a_b.tgz");
}

TEST_F(ArchiveFilter, EmptyPatternsTestOnlyTheArchiveShape) {
    EXPECT_TRUE(accepted("a_b.tar.gz"));
    EXPECT_TRUE(accepted("_tar.gz"));
    EXPECT_FALSE(accepted("ab.tar.gz"));
    EXPECT_FALSE(accepted("a_b.tar.gz.done"));
    EXPECT_FALSE(accepted("a_b.tgz"));
}

// A fresh process has empty patterns before any core call, whatever ran
// in this one: the threadsafe death-test style re-executes this binary to
// run just this test's statement.  A cross build's binary cannot re-execute
// itself (it runs under an emulator): there CTest runs this test alone in a
// process of its own (archive_names_fresh_process_test), and it checks
// there directly.
TEST(ArchiveFilterFreshProcess, BeforeAnyCoreCallBothPatternsAreEmpty) {
#ifdef SYSMGRCMI_TEST_CROSS_BUILD
    EXPECT_TRUE(accepts_as_with_empty_patterns());
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(accepts_as_with_empty_patterns() ? 0 : 1),
                testing::ExitedWithCode(0), "");
#endif
}

TEST_F(ArchiveFilter, TestsInOrder) {
    set_filename_pattern("alpha");
    set_filename_id_prefix("0x1");
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"c_0x102_alpha_log.1.tar.gz", true},
        {"c_0x102_alpha_log.1.tar.gz.done", false},  // done, though tar.gz
        {"c_0x102_alpha_log.1.tar.gz_tar.gz.done", false},
        {"c_0x102_alpha_log.1.zip", false},       // no tar.gz
        {"c_0x102_beta_log.1.tar.gz", false},     // no pattern
        {"alpha0x102.tar.gz", false},             // no '_'
        {"alpha_0x202_x_log.1.tar.gz", false},    // prefix mismatch
        {"c_0x10_alpha_log.1.tar.gz", true},      // loose: module 0
        {"c_0x1A05_alpha_log.1.tar.gz", true},    // loose: module 26
        {"c_0x1002_alpha_log.1.tar.gz", true},    // loose: module 16
        {"c_0x102_alphabet_log.1.tar.gz", true},  // loose: substring
        {"alpha_x_0x1_y_log.1.tar.gz", false},    // prefix after FIRST '_'
        {"c_0X102_alpha_log.1.tar.gz", false},    // case-sensitive
        {std::string(200, 'a') + "_0x1_alpha.tar.gz", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(accepted(c.name), c.accepted) << c.name;
}

TEST_F(ArchiveFilter, PrefixComparisonIsCaseSensitive) {
    set_filename_pattern("");
    set_filename_id_prefix("0x1A");
    EXPECT_FALSE(accepted("c_0x1a05_p_log.1.tar.gz"));
    EXPECT_TRUE(accepted("c_0x1A05_p_log.1.tar.gz"));
}

TEST_F(ArchiveFilter, PatternsAreCutToTheirBuffers) {
    set_filename_pattern(std::string(150, 'p').c_str());
    set_filename_id_prefix("0x123456789ABC");  // cut to "0x1234567"
    constexpr size_t kKept = SYSMGRCMI_PROC_NAME_SIZE - 1;
    EXPECT_TRUE(accepted(std::string(kKept, 'p') + "_0x1234567_log.1.tar.gz"));
    EXPECT_FALSE(
        accepted(std::string(kKept - 1, 'p') + "_0x1234567_log.1.tar.gz"));
    set_filename_pattern("");
    EXPECT_TRUE(accepted("a_0x12345670.tar.gz"));
}

struct OrderCase {
    const char *a;
    const char *b;
    int sign;
};

TEST(CatalogueOrder, KeysInTurn) {
    const OrderCase cases[] = {
        // 1. id value
        {"c_0x1FF_zz_log.9.tar.gz", "c_0x201_a_log.1.tar.gz", -1},
        {"c_0x102_p_log.1.tar.gz", "a_0x101_p_log.1.tar.gz", 1},
        // 2. id-and-name length
        {"c_0x102_ab_log.1.tar.gz", "c_0x0102_ab_log.1.tar.gz", -1},
        // 3. name length, with equal spans: shorter first
        {"c_0x0102_ab_log.1.tar.gz", "c_0x102_zzz_log.1.tar.gz", -1},
        // zz before abc under the same id
        {"c_0x102_zz_log.1.tar.gz", "c_0x102_abc_log.1.tar.gz", -1},
        // 4. name text
        {"c_0x102_abd_log.1.tar.gz", "c_0x102_abc_log.1.tar.gz", 1},
        // 5. pid as a number: 7 before 12
        {"c_0x102_ab_log.7.tar.gz", "c_0x102_ab_log.12.tar.gz", -1},
        {"c_0x102_ab_log.12.tar.gz", "c_0x102_ab_log.12.tar.gz", 0},
        // lead text takes no part
        {"zzz_0x102_ab_log.5.tar.gz", "a_0x102_ab_log.5.tar.gz", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(order(c.b, c.a), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(CatalogueOrder, EarlyReturns) {
    const OrderCase cases[] = {
        // neither has '_': equal, whatever else
        {"abc.tar.gz", "xyz.1", 0},
        // only one has '_': 0 minus its id decides alone
        {"abc.tar.gz", "c_0x102_p_log.1.tar.gz", -1},
        {"abc.tar.gz", "c_0x0_p_log.1.tar.gz", 0},
        // equal ids, no '.' in either: equal
        {"c_0x102_aaa_log", "c_0x102_b", 0},
        // only one has '.': its length against 0
        {"c_0x102_aaa", "c_0x102_b.x", -1},
        // equal ids and spans, neither has a second '_': equal
        {"c_0x102.tar.gz", "d_0x102.zzzz", 0},
        // only one has a second '_'
        {"c_0x10_x.tar.gz", "c_0x0010.tar.gz", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(order(c.b, c.a), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(CatalogueOrder, SignsDoNotOverflow) {
    // Ids and pids whose differences do not fit in an int: the order still
    // follows the values.
    EXPECT_EQ(
        order("c_0x7FFFFFFF_p_log.1.tar.gz", "c_-0x7FFFFFFF_p_log.1.tar.gz"),
        1);
    EXPECT_EQ(
        order("c_-0x7FFFFFFF_p_log.1.tar.gz", "c_0x7FFFFFFF_p_log.1.tar.gz"),
        -1);
    EXPECT_EQ(order("c_0x1_p_log.2147483647.tar.gz",
                    "c_0x1_p_log.-2147483647.tar.gz"),
              1);
    // Ids beyond 32 bits read as the 32-bit maximum on every build.
    EXPECT_EQ(
        order("c_0x1FFFFFFFF_p_log.1.tar.gz", "c_0x7FFFFFFF_p_log.1.tar.gz"), 1)
        << "lengths decide once the ids are equal";
    EXPECT_EQ(
        order("c_0x1FFFFFFFF_p_log.1.tar.gz", "c_0x2FFFFFFFF_p_log.1.tar.gz"),
        0);
}

TEST(CatalogueOrder, NamesBreakingTheGrammarCompareWithoutHarm) {
    std::vector<std::string> names = {
        "",
        "_",
        "__",
        ".",
        "_.",
        "._",
        "a_0x",
        "a_0x_",
        "a__.",
        "a_0x1_log.",
        "a_0x1__log..",
        "a_0x1_p_log.x.tar.gz",
        "a_zzzz_p_log.1.tar.gz",
        std::string(255, '_'),
        std::string(255, '.'),
        std::string(255, '9'),
        "a_" + std::string(253, 'F'),
        "a_0x" + std::string(40, 'F') + "_p_log.1.tar.gz",
        "a_0x102_" + std::string(240, 'p') + "_log.1",
    };
    for (size_t id_length = 0; id_length <= 12; ++id_length)
        names.push_back("c_0x" + std::string(id_length, '7') +
                        "_p_log.1.tar.gz");
    for (const auto &a : names) {
        EXPECT_EQ(order(a, a), 0) << a;
        for (const auto &b : names)
            EXPECT_EQ(order(a, b), -order(b, a)) << a << " vs " << b;
    }
}

// The id key is the value strtol reads in base 16 with a 32-bit long, for
// every way the text after the first '_' can be written: the reference is
// strtoll, clamped to 32 bits.
TEST(CatalogueOrder, IdsReadAsStrtolReadsThem) {
    const std::vector<std::string> ids = {
        "0x1",
        "0x1a",
        "0x1A",
        "0X1f",
        "1f",
        "abc",
        "0x",
        "0xg",
        " 0x5",
        "\t7",
        "-0x5",
        "+0x5",
        "0x0000001",
        "0xFFFFFFF",
        "0x10000000",
        "0x7FFFFFFF",
        "0x80000000",
        "0xFFFFFFFFF",
        "0x" + std::string(20, '0') + "5",
        "0x102",
        "0x1FF",
        "0x201",
        "0x0x5",
        "",
    };
    auto reference = [](const std::string &id) {
        long long v = strtoll(id.c_str(), nullptr, 16);
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
    };
    for (const auto &a : ids) {
        for (const auto &b : ids) {
            long long ra = reference(a), rb = reference(b);
            if (ra == rb) continue;  // later keys decide
            EXPECT_EQ(order("c_" + a + "_p_log.1.tar.gz",
                            "c_" + b + "_p_log.1.tar.gz"),
                      ra < rb ? -1 : 1)
                << "'" << a << "' vs '" << b << "'";
        }
    }
}

// The five keys read plainly, with strchr, strtoll clamped to 32 bits and
// strncmp, as a reference for the comparison.
int reference_order(const std::string &name_a, const std::string &name_b) {
    auto clamp = [](long long v) {
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
    };
    auto sign = [](long long d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
    const char *a = name_a.c_str(), *b = name_b.c_str();
    const char *ua = strchr(a, '_'), *ub = strchr(b, '_');
    if (ua == nullptr && ub == nullptr) return 0;
    long long ia = ua ? clamp(strtoll(ua + 1, nullptr, 16)) : 0;
    long long ib = ub ? clamp(strtoll(ub + 1, nullptr, 16)) : 0;
    if (ua == nullptr || ub == nullptr || ia != ib) return sign(ia - ib);
    const char *da = strchr(a, '.'), *db = strchr(b, '.');
    if (da == nullptr && db == nullptr) return 0;
    long long sa = da ? da - (ua + 1) : 0, sb = db ? db - (ub + 1) : 0;
    if (da == nullptr || db == nullptr || sa != sb) return sign(sa - sb);
    const char *va = strchr(ua + 1, '_'), *vb = strchr(ub + 1, '_');
    if (va == nullptr && vb == nullptr) return 0;
    long long la = va ? da - (va + 1) : 0, lb = vb ? db - (vb + 1) : 0;
    if (va == nullptr || vb == nullptr || la != lb) return sign(la - lb);
    int text = strncmp(va + 1, vb + 1, static_cast<size_t>(la));
    if (text != 0) return sign(text);
    return sign(clamp(strtoll(da + 1, nullptr, 10)) -
                clamp(strtoll(db + 1, nullptr, 10)));
}

// Random names over the characters that steer the keys, and names close to
// the grammar with ids and pids written every way, against the reference.
TEST(CatalogueOrder, MatchesAPlainReadingOfTheKeys) {
    std::vector<std::string> names;
    const char alphabet[] = "__..0xX19aFg- p";
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 400; ++i) {
        std::string name;
        for (uint32_t k = 0, n = (next() >> 16) % 24; k < n; ++k)
            name += alphabet[(next() >> 16) % (sizeof alphabet - 1)];
        names.push_back(name);
    }
    const char *ids[] = {"0x102",      "0x0102",     "0x1a", " 0x5",
                         "-0x5",       "102",        "0x",   "0x7FFFFFF",
                         "0x80000000", "0x1FFFFFFFF"};
    const char *procs[] = {"ab", "zz", "abc", "my_proc", ""};
    const char *pids[] = {"7",          "12",         "007", "999999999",
                          "1000000000", "2147483648", "-3",  " 4",
                          "+4",         "x",          ""};
    for (const char *id : ids)
        for (const char *proc : procs)
            for (const char *pid : pids)
                names.push_back(std::string("c_") + id + "_" + proc + "_log." +
                                pid + ".tar.gz");
    for (const auto &a : names)
        for (const auto &b : names)
            ASSERT_EQ(order(a, b), reference_order(a, b))
                << "'" << a << "' vs '" << b << "'";
}

// Both are scans of the names alone: thousands of calls, over names that
// follow the grammar and names that break it, make no allocation.
TEST_F(ArchiveFilter, FilterAndOrderAllocateNothing) {
    std::vector<std::string> names = {
        "c_0x102_alpha_log.1.tar.gz",
        "c_0x102_alpha_log.12.tar.gz",
        "c_0x102_alphabet_log.1.tar.gz",
        "c_0x1A05_my_proc_log.77.tar.gz",
        "c_0x202_zz_log.5.tar.gz.done",
        "nounderscore.tar.gz",
        "c_0x102_x.tgz",
        "",
        "_",
        "a_ -0x5_p_log.x",
        std::string(255, '_'),
        "a_0x" + std::string(40, 'F') + "_p_log.1.tar.gz",
    };
    std::vector<struct dirent> entries;
    for (const auto &n : names) entries.push_back(entry_named(n));
    set_filename_pattern("alpha");
    set_filename_id_prefix("0x1");

    testing_support::faults::fail_allocation(0);
    const size_t live = testing_support::live_blocks();
    int accepted_count = 0;
    long long sum = 0;
    for (const auto &a : entries) {
        accepted_count += filename_select(&a);
        for (const auto &b : entries) {
            const struct dirent *pa = &a, *pb = &b;
            sum += filename_compare_func(&pa, &pb);
        }
    }
    EXPECT_EQ(testing_support::faults::disarm(
                  testing_support::faults::Op::allocation),
              0u);
    EXPECT_EQ(testing_support::live_blocks(), live);
    EXPECT_EQ(accepted_count, 3);  // alpha, alpha, alphabet under 0x1
    EXPECT_EQ(sum, 0);             // the order is antisymmetric over all pairs
}

}  // namespace
