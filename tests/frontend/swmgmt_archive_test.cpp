// swmgmt core info and core extract over archives the tests write with
// libarchive: members listed, taken off whole, hostile archives refused.

#include <algorithm>

#ifdef SWMGMT_TEST_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

// ---- Inside an archive ---------------------------------------------------

#ifdef SWMGMT_TEST_LIBARCHIVE

struct Member {
    Member(std::string n, unsigned t = AE_IFREG, std::string d = "",
           std::string l = "", std::string h = "", int64_t s = -1)
        : name(std::move(n)),
          type(t),
          data(std::move(d)),
          link(std::move(l)),
          hardlink(std::move(h)),
          size(s) {}
    std::string name;
    unsigned type;
    std::string data;
    std::string link;      // symlink target
    std::string hardlink;  // hard link target
    int64_t size;          // declared size, when not data's
};

void make_archive(const std::string &path, const std::vector<Member> &members) {
    archive *a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, m.type == AE_IFDIR ? 0755 : 0644);
        archive_entry_set_mtime(e, 1797557025, 0);
        if (!m.link.empty()) archive_entry_set_symlink(e, m.link.c_str());
        if (!m.hardlink.empty())
            archive_entry_set_hardlink(e, m.hardlink.c_str());
        archive_entry_set_size(
            e, m.size >= 0 ? m.size : static_cast<int64_t>(m.data.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
        if (!m.data.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()),
                      static_cast<la_ssize_t>(m.data.size()));
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

std::vector<std::string> tree(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        out.push_back(e.path().string().substr(dir.size()));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Swmgmt, CoreInfoListsMembersAndExtractTakesThemOff) {
    const std::string sw = make_switch("extract", {});
    const std::string archive =
        "/tmp/cases/extract/cores/core_0x102_zone_log.42.tar.gz";
    make_archive(archive, {{"core.42", AE_IFREG, "the core image"},
                           {"logs", AE_IFDIR},
                           {"logs/zone.log", AE_IFREG, "line 1\nline 2\n"},
                           {"logs/latest", AE_IFLNK, "", "zone.log"},
                           {"core.link", AE_IFREG, "", "", "core.42"}});
    json j = document(swmgmt({"--json", "core", "info", "core://1/42"}, sw));
    EXPECT_EQ(j["archive"], archive);
    ASSERT_EQ(j["rows"].size(), 5u) << j.dump();
    EXPECT_EQ(j["rows"][0]["member"], "core.42");
    EXPECT_EQ(j["rows"][0]["type"], "file");
    EXPECT_EQ(j["rows"][0]["size"], 14);
    EXPECT_EQ(j["rows"][0]["modified"], "2026-12-18T01:23:45Z");
    EXPECT_TRUE(j["rows"][0]["link"].is_null());
    EXPECT_EQ(j["rows"][1]["type"], "directory");
    EXPECT_EQ(j["rows"][3]["type"], "symlink");
    EXPECT_EQ(j["rows"][3]["link"], "zone.log");
    EXPECT_EQ(j["rows"][4]["type"], "hardlink");
    Outcome r = swmgmt({"core", "info", archive}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 members"), std::string::npos) << r.out;

    r = swmgmt({"core", "extract", "core://1/42", "--output=/tmp/cases/out"},
               sw);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream core("/tmp/cases/out/core.42");
    std::string text((std::istreambuf_iterator<char>(core)), {});
    EXPECT_EQ(text, "the core image");
    EXPECT_EQ(fs::read_symlink("/tmp/cases/out/logs/latest"), "zone.log");
    EXPECT_EQ(fs::hard_link_count("/tmp/cases/out/core.42"), 2u);
    // Never over an existing file.
    auto before = tree("/tmp/cases/out");
    r = swmgmt({"core", "extract", archive, "-o", "/tmp/cases/out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(tree("/tmp/cases/out"), before);
    r = swmgmt({"core", "info", "core://1/43"}, sw);
    EXPECT_EQ(r.status, 3);
}

TEST(Swmgmt, ExtractRefusesHostileArchives) {
    const std::string sw = make_switch("hostile-archives", {});
    struct Case {
        Case(const char *w, std::vector<Member> m, const char *r,
             std::vector<std::string> e = {})
            : what(w), members(std::move(m)), refusal(r), extra(std::move(e)) {}
        const char *what;
        std::vector<Member> members;
        const char *refusal;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"absolute path",
         {{"ok", AE_IFREG, "x"}, {"/tmp/cases/owned", AE_IFREG, "x"}},
         "absolute path"},
        {"dot-dot", {{"a/../../owned", AE_IFREG, "x"}}, "'..'"},
        {"dot-dot alone", {{"..", AE_IFDIR}}, "'..'"},
        {"absolute symlink",
         {{"l", AE_IFLNK, "", "/etc"}},
         "leaves the output"},
        {"symlink upwards",
         {{"d/l", AE_IFLNK, "", "../../x"}},
         "leaves the output"},
        {"through a link",
         {{"l", AE_IFLNK, "", "."}, {"l/f", AE_IFREG, "x"}},
         "through the link"},
        {"hard link out",
         {{"h", AE_IFREG, "", "", "/etc/passwd"}},
         "hard link"},
        {"hard link up", {{"h", AE_IFREG, "", "", "../x"}}, "hard link"},
        {"hard link through a link",
         {{"l", AE_IFLNK, "", "."}, {"h", AE_IFREG, "", "", "l/there"}},
         "hard link through the link"},
        {"folder over a file", {{"there", AE_IFDIR}}, "would overwrite"},
        {"character device", {{"tty", AE_IFCHR}}, "character-device"},
        {"block device", {{"disk", AE_IFBLK}}, "block-device"},
        {"FIFO", {{"pipe", AE_IFIFO}}, "fifo"},
        {"twice", {{"f", AE_IFREG, "a"}, {"f", AE_IFREG, "b"}}, "twice"},
        {"too large",
         {{"big", AE_IFREG, std::string(5000, 'b')}},
         "limit",
         {"--max-size", "4K"}},
        {"existing file", {{"there", AE_IFREG, "new"}}, "would overwrite"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string archive = "/tmp/cases/hostile-archives/cores/h" +
                                    std::to_string(n) + ".tar.gz";
        const std::string out = "/tmp/cases/hostile-out" + std::to_string(n++);
        make_archive(archive, c.members);
        fs::create_directories(out);
        testing_support::write_file((out + "/there").c_str(), "old");
        auto before = tree(out);
        std::vector<std::string> args = {"core", "extract", archive, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 1) << c.what << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find("nothing extracted"), std::string::npos) << r.err;
        EXPECT_EQ(tree(out), before) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/cases/owned")) << c.what;
    }
    // The size limit holds also for the default 1 GiB: a header that claims
    // more is refused before anything is read.
    const std::string big = "/tmp/cases/hostile-archives/cores/big.tar.gz";
    make_archive(big, {{"big", AE_IFREG, "", "", "", int64_t{1} << 31}});
    Outcome r =
        swmgmt({"core", "extract", big, "-o", "/tmp/cases/big-out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("limit of 1073741824 bytes"), std::string::npos)
        << r.err;
}

#endif

}  // namespace
