// core://module/pid resolution over a real core directory, and the
// platform's URI parser it stands on.

#include <cstring>
#include <string>

#include "support/core_dir_fixture.h"
#include "sysmgrcmi.h"
#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/uri_parser.h"
#include "sysmgrcmi/platform/wire.h"

namespace {

// Each test resolves URIs against the archives it adds first. path_ starts as a marker text, so a
// test can tell a call that wrote the output from one that left it alone.
class CoreUriTest : public CoreDirTest {
protected:
    // The result code is returned and the path lands in path_, so a test checking several URIs
    // resets path_ first; otherwise an earlier success could pass for a later one.
    uint32_t resolve(const char *uri) {
        return sysmgrcmi_core_uri_to_path(1, uri, &path_);
    }
    const char *path_ = "untouched";
};

TEST_F(CoreUriTest, SingleMatchGivesItsPath) {
    // The second name differs from the first only in module and the third only in pid, so a lookup
    // that ignored either part would find more than one match.
    add_all({"c_0x102_alpha_log.1234.tar.gz", "c_0x202_alpha_log.1234.tar.gz",
             "c_0x102_alpha_log.99.tar.gz"});
    EXPECT_NO_RESOURCE_CHANGE(EXPECT_EQ(resolve("core://1/1234"), 0u));
    EXPECT_EQ(std::string(path_), path_of("c_0x102_alpha_log.1234.tar.gz"));
    // The pid in any base strtol reads; query and fragment are dropped.
    path_ = nullptr;
    // 0x4D2 is 4*256 + 13*16 + 2 = 1234, so this names the same archive as the decimal form.
    EXPECT_EQ(resolve("core://1/0x4D2"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x102_alpha_log.1234.tar.gz"));
    EXPECT_EQ(resolve("core://2/1234?x=1#frag"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x202_alpha_log.1234.tar.gz"));
}

TEST_F(CoreUriTest, SeveralMatchesGiveTheAlphabeticallyFirst) {
    // Loose: pid 12 also matches pid 123 and the digits in a lead.
    add_all({"z_0x102_p_log.12.tar.gz", "b_0x102_p_log.123.tar.gz",
             "a12_0x103_q_log.5.tar.gz"});
    // Sorted, the names run a12_, b_, z_. The one with exactly pid 12 comes last and is not
    // preferred. The code is nonzero, yet the path is still written, unlike in the failures below.
    EXPECT_EQ(resolve("core://1/12"), SYSMGRCMI_ERR_MULTIPLE_MATCHES);
    EXPECT_EQ(std::string(path_), path_of("a12_0x103_q_log.5.tar.gz"));
}

TEST_F(CoreUriTest, FailuresLeaveThePathUntouched) {
    add("c_0x102_alpha_log.1234.tar.gz");
    // The scheme is compared whole and by case, so a longer or shorter one is refused too. The
    // malformed URIs give the parser's own code. In the last row the pid exists, but only under
    // module 1.
    struct Case {
        const char *uri;
        uint32_t rc;
    } cases[] = {
        {"CORE://1/1234", SYSMGRCMI_ERR_BAD_URI_SCHEME},
        {"cores://1/1234", SYSMGRCMI_ERR_BAD_URI_SCHEME},
        {"cor://1/1234", SYSMGRCMI_ERR_BAD_URI_SCHEME},
        {"core:/1/1234", SIM_ERR_URI_MALFORMED},
        {"://1/1234", SIM_ERR_URI_MALFORMED},
        {"core://1/12 34", SIM_ERR_URI_MALFORMED},
        {"core://1/4321", SYSMGRCMI_ERR_NOT_FOUND},
        {"core://2/1234", SYSMGRCMI_ERR_NOT_FOUND},
    };
    for (const auto &c : cases) {
        path_ = "untouched";
        EXPECT_NO_RESOURCE_CHANGE(EXPECT_EQ(resolve(c.uri), c.rc) << c.uri);
        EXPECT_STREQ(path_, "untouched") << c.uri;
    }
    std::string too_long = "core://1/" + std::string(2100, '1');
    EXPECT_EQ(resolve(too_long.c_str()), SIM_ERR_URI_TOO_LONG);
    EXPECT_EQ(resolve(nullptr), SIM_ERR_URI_MALFORMED);
    // The URI would resolve, so the refusal can only come from the null output pointer.
    EXPECT_EQ(sysmgrcmi_core_uri_to_path(1, "core://1/1234", nullptr),
              SYSMGRCMI_ERR_INVALID_ARG);
}

TEST_F(CoreUriTest, HostAndPathMustBeginWithADecimalDigit) {
    // Every name holds a "0" and module 5's prefix, so a pid read from
    // nothing (0) would match one of them.
    add_all({"c_0x502_p_log.7012.tar.gz", "c_0x102_p_log.5.tar.gz"});
    // Missing parts, signs and letters, and paths left empty once the query or fragment is
    // dropped. strtol would accept a sign and read +7012 as the pid of a real archive, so the
    // first character has to be tested before the conversion.
    const char *const refused[] = {
        "core://5/",      "core://5",       "core:///7012",   "core://+5/7012",
        "core://-1/7012", "core://x5/7012", "core://5/+7012", "core://5/-1",
        "core://5/x7012", "core://5/?7012", "core://5/#0",
    };
    for (const char *uri : refused) {
        path_ = "untouched";
        EXPECT_NO_RESOURCE_CHANGE(
            EXPECT_EQ(resolve(uri), SYSMGRCMI_ERR_INVALID_ARG) << uri);
        EXPECT_STREQ(path_, "untouched") << uri;
    }
    // The parser hands out no host or path with a leading space; the
    // refusal is the same test, so a URI whose parts begin with digits
    // still resolves, and the directory lookup comes first.
    EXPECT_EQ(resolve("core://5/7012"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x502_p_log.7012.tar.gz"));
    // Both parts begin with a digit and pass that test, so the answer is a failed lookup and not a
    // bad argument. The leading 0 selects octal: 7*512 + 1*8 + 2 = 3594, and the x ends the
    // number.
    EXPECT_EQ(resolve("core://05/07012x"), SYSMGRCMI_ERR_NOT_FOUND)
        << "octal 07012 is pid 3594";
    // With three directories the core directory, set as number 6 in these tests, does not exist.
    // The same URI gave an invalid argument above, which shows that the directory is looked up
    // before the digits are tested.
    sim_set_directory_count(3);
    path_ = "untouched";
    EXPECT_EQ(resolve("core://5/"), SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_STREQ(path_, "untouched");
}

TEST_F(CoreUriTest, NoCoreDirectoryIsNotFoundAfterTheSchemeCheck) {
    sim_set_directory_count(3);
    EXPECT_EQ(resolve("core://1/1234"), SYSMGRCMI_ERR_NOT_FOUND);
    EXPECT_EQ(resolve("ftp://1/1234"), SYSMGRCMI_ERR_BAD_URI_SCHEME);
    EXPECT_STREQ(path_, "untouched");
}

TEST_F(CoreUriTest, ListingFailureGivesTheErrnoCode) {
    add("plain");
    // A regular file stands in for the core directory, so it is found but listing it fails with
    // ENOTDIR.
    sim_set_directory(6, path_of("plain").c_str());
    EXPECT_EQ(resolve("core://1/1"), SYSMGRCMI_ERRNO_CODE(ENOTDIR));
}

TEST_F(CoreUriTest, Numbers32BitOnEveryBuild) {
    // A pid beyond 31 bits reads as 2147483647 (a negative one is refused:
    // the path must begin with a digit); a module beyond 32 bits as
    // 0x7FFFFFFF.
    add_all({"c_0x102_p_log.2147483647.tar.gz",
             "c_0x102_p_log.4294967295.tar.gz", "c_0x7FFFFFFF_p_log.7.tar.gz"});
    EXPECT_EQ(resolve("core://1/99999999999"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x102_p_log.2147483647.tar.gz"));
    // 0xFFFFFFFF is 4294967295, and an archive with that pid exists. A 64-bit conversion would
    // pick it; the 32-bit limit gives 2147483647 instead.
    EXPECT_EQ(resolve("core://1/0xFFFFFFFF"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x102_p_log.2147483647.tar.gz"));
    EXPECT_EQ(resolve("core://99999999999/7"), 0u);
    EXPECT_EQ(std::string(path_), path_of("c_0x7FFFFFFF_p_log.7.tar.gz"));
}

TEST_F(CoreUriTest, LongPathIsCutTo255Characters) {
    // The name has 17 + 200 + 6 = 223 characters, within the usual 255 for one file name, so only
    // together with its directory can the path pass the limit.
    std::string name = "c_0x102_p_log.77." + std::string(200, 'x') + "tar.gz";
    add(name);
    ASSERT_EQ(resolve("core://1/77"), 0u);
    // One byte of the size is kept for the terminator. The call still answers 0 when the path is
    // cut.
    EXPECT_EQ(std::string(path_),
              path_of(name).substr(0, SYSMGRCMI_CORE_PATH_SIZE - 1));
}

// The simulated URI parser on its own.
struct ParsedUri {
    uint32_t rc;
    std::string scheme, host, path;
};

// Prepares the buffer as the parser expects it, with tag, size and an empty string table, before
// parsing. The parts are copied into strings because buf ends with this function, and they are
// read even after a failure so that tests can check they are empty.
ParsedUri parse(const char *uri, uint32_t flags = 1) {
    uint8_t buf[URIPARSE_BUFFER_SIZE] = {};
    sysmgrcmi::store_be32(buf, URIPARSE_TAG_OFFSET, URIPARSE_BUFFER_TAG);
    sysmgrcmi::store_be32(buf, URIPARSE_SIZE_OFFSET, URIPARSE_BUFFER_SIZE);
    (void)sysmgr_strings_init(buf + URIPARSE_TABLE_OFFSET,
                              URIPARSE_TABLE_STRINGS,
                              URIPARSE_BUFFER_SIZE - URIPARSE_TABLE_OFFSET);
    uint32_t rc = uriparse_parse(uri, buf, flags);
    return {rc, uriparse_scheme_get(buf), uriparse_host_get(buf),
            uriparse_path_get(buf)};
}

TEST(UriParser, SplitsSchemeHostAndPath) {
    struct Case {
        const char *uri;
        uint32_t flags;
        ParsedUri want;
    } cases[] = {
        {"core://1/1234", 1, {0, "core", "1", "1234"}},
        {"core://1/1234", 0, {0, "core", "1", "/1234"}},
        {"http://host:80/a/b?q=1#f", 1, {0, "http", "host:80", "a/b"}},
        {"core://1", 1, {0, "core", "1", ""}},
        {"core://1?x", 1, {0, "core", "1", ""}},
        {"core:///7", 1, {0, "core", "", "7"}},
        {"a+b-c.d://h/p", 1, {0, "a+b-c.d", "h", "p"}},
        {"1core://h/p", 1, {SIM_ERR_URI_MALFORMED, "", "", ""}},
        {"core:1/2", 1, {SIM_ERR_URI_MALFORMED, "", "", ""}},
        {"", 1, {SIM_ERR_URI_MALFORMED, "", "", ""}},
        {"co re://1/2", 1, {SIM_ERR_URI_MALFORMED, "", "", ""}},
    };
    for (const auto &c : cases) {
        ParsedUri got = parse(c.uri, c.flags);
        EXPECT_EQ(got.rc, c.want.rc) << c.uri;
        EXPECT_EQ(got.scheme, c.want.scheme) << c.uri;
        EXPECT_EQ(got.host, c.want.host) << c.uri;
        EXPECT_EQ(got.path, c.want.path) << c.uri;
    }
}

TEST(UriParser, ChecksItsBuffer) {
    uint8_t buf[64] = {};
    // The zeroed buffer carries no tag, so it is refused before anything is parsed.
    EXPECT_EQ(uriparse_parse("core://1/2", buf, 1), SIM_ERR_URI_BAD_BUFFER);
    EXPECT_EQ(uriparse_parse("core://1/2", nullptr, 1), SIM_ERR_URI_BAD_BUFFER);
    EXPECT_STREQ(uriparse_scheme_get(buf), "");
    // Tagged, but too small for its parts.
    buf[0] = 0xCF, buf[1] = 0x43, buf[2] = 0xDA, buf[3] = 0x4B, buf[7] = 64;
    sysmgr_strings_init(buf + 8, 3, 56);
    EXPECT_EQ(uriparse_parse("core://1/2", buf, 1), 0u);
    // Sets the table up afresh, so the strings of the first parse take no room from the second.
    // The same 56 bytes held core, 1 and 2, but cannot hold a host of 20 digits.
    sysmgr_strings_init(buf + 8, 3, 56);
    EXPECT_EQ(uriparse_parse("core://12345678901234567890/2", buf, 1),
              SIM_ERR_URI_TOO_LONG);
}

}  // namespace
