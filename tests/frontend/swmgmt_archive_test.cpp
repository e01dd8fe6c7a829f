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
    // Everything but the name has a default, so a row in a table states only what matters to it. A
    // hard link keeps the type AE_IFREG and is told apart by its last string, as in {"h",
    // AE_IFREG, "", "", "../x"}. A size of -1 means the length of the data.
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

// Writes the members in the order given, which the tests on clashing names depend on. It returns
// void because the ASSERT macros need that; a failed one leaves this function only, and the
// calling test goes on.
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
        // A fixed time, so that the listing can be compared with 2026-12-18T01:23:45Z.
        archive_entry_set_mtime(e, 1797557025, 0);
        if (!m.link.empty()) archive_entry_set_symlink(e, m.link.c_str());
        if (!m.hardlink.empty())
            archive_entry_set_hardlink(e, m.hardlink.c_str());
        // An explicit size goes into the header even when no data is given, which lets a small
        // test claim a member of 2 GiB.
        archive_entry_set_size(
            e, m.size >= 0 ? m.size : static_cast<int64_t>(m.data.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
        // Folders, links and members with only a claimed size have no data to write.
        if (!m.data.empty()) {
            ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()),
                      static_cast<la_ssize_t>(m.data.size()));
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Gives each path below dir with its leading slash, so "/tmp/cases/out/core.42" becomes
// "/core.42". Sorting is needed because the iteration order is unspecified and two snapshots are
// compared. Only names are kept, not contents.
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
    // Rows follow the order of the archive, so the fixed indexes below rely on the list above.
    // This is an ASSERT because they would be meaningless with another count.
    ASSERT_EQ(j["rows"].size(), 5u) << j.dump();
    EXPECT_EQ(j["rows"][0]["member"], "core.42");
    EXPECT_EQ(j["rows"][0]["type"], "file");
    EXPECT_EQ(j["rows"][0]["size"], 14);
    EXPECT_EQ(j["rows"][0]["modified"], "2026-12-18T01:23:45Z");
    // A member that is no link has a null here, not an empty string.
    EXPECT_TRUE(j["rows"][0]["link"].is_null());
    EXPECT_EQ(j["rows"][1]["type"], "directory");
    EXPECT_EQ(j["rows"][3]["type"], "symlink");
    EXPECT_EQ(j["rows"][3]["link"], "zone.log");
    // The header's file type is regular; the link target is what makes it a hard link.
    EXPECT_EQ(j["rows"][4]["type"], "hardlink");
    // The archive is now named by its path instead of a core URI, and the output is text instead
    // of JSON.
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
    // Two names for one inode: core.link was made as a real hard link and not as a copy.
    EXPECT_EQ(fs::hard_link_count("/tmp/cases/out/core.42"), 2u);
    // Never over an existing file.
    auto before = tree("/tmp/cases/out");
    // The folder now holds every member from the first run, so this run has to be refused and
    // leave the names as they were.
    r = swmgmt({"core", "extract", archive, "-o", "/tmp/cases/out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(tree("/tmp/cases/out"), before);
    // No archive has pid 43. A URI without a match ends with 3, apart from the 1 of a refused
    // extraction.
    r = swmgmt({"core", "info", "core://1/43"}, sw);
    EXPECT_EQ(r.status, 3);
}

// Asks the sha256sum tool, so the digest is checked against an independent implementation. Its
// line is the digest, blanks and the name, hence the cut at the first space. If the tool cannot be
// run the result is empty, which the length check of 64 in the caller would expose. The path is
// put in single quotes and must not contain one.
std::string sha256_of(const std::string &path) {
    std::string out;
    FILE *p = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (p == nullptr) return out;
    char buf[128];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    (void)pclose(p);
    return out.substr(0, out.find(' '));
}

// The archive's own size and SHA-256; one cut short (its gzip stream or its
// tar stream without an end) is shown as incomplete with a warning (exit
// status 5); a missing one is an error with its reason.
TEST(Swmgmt, CoreInfoShowsSizeDigestAndIncompleteArchives) {
    const std::string sw = make_switch("digest", {});
    const std::string dir = "/tmp/cases/digest/cores/";
    std::vector<Member> members;
    uint32_t noise = 1;  // data that does not compress away
    for (int i = 0; i < 40; ++i) {
        // Each byte is the top 8 bits of a 32-bit generator that wraps by unsigned arithmetic.
        // From 1 the first step gives 1103527590, whose top byte is 65. The fixed seed makes the
        // 40 * 3000 bytes the same on each run.
        std::string data(3000, '\0');
        for (char &ch : data)
            ch =
                static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
        // Appended rather than "f" + to_string(i): g++ 12 at -O3 warns of a
        // false overlap (-Wrestrict) in the concatenation.
        std::string name = "f";
        name += std::to_string(i);
        members.push_back({name, AE_IFREG, data});
    }
    make_archive(dir + "whole.tar.gz", members);
    // The finished file is read back as bytes, both to know its exact size and to cut prefixes
    // from it below.
    std::ifstream in(dir + "whole.tar.gz", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    Outcome r = swmgmt({"--json", "core", "info", dir + "whole.tar.gz"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    json j = document(r);
    EXPECT_EQ(j["size"], whole.size());
    // The digest covers the compressed file as it lies on disk, not the members inside.
    EXPECT_EQ(j["sha256"], sha256_of(dir + "whole.tar.gz"));
    EXPECT_EQ(j["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["rows"].size(), 40u);

    struct Case {
        const char *what;
        std::string bytes;
    };
    // A gzip stream ends with 8 bytes of checksum and length. Dropping 4 of them leaves all the
    // member data in place, so this case is noticed only by a reader that goes on to the end of
    // the stream.
    const std::vector<Case> cases = {
        {"half the gzip stream", whole.substr(0, whole.size() / 2)},
        {"the gzip trailer cut", whole.substr(0, whole.size() - 4)},
        {"the gzip header alone", whole.substr(0, 20)},
    };
    for (const auto &c : cases) {
        testing_support::write_file((dir + "cut.tar.gz").c_str(), c.bytes);
        r = swmgmt({"--json", "core", "info", dir + "cut.tar.gz"}, sw);
        // An incomplete archive still yields a full JSON document; the status alone sets it apart
        // from a plain success.
        EXPECT_EQ(r.status, 5) << c.what << r.err;
        j = document(r);
        EXPECT_EQ(j["complete"], false) << c.what;
        // The size reported is that of the cut file, not what the whole archive would have had.
        EXPECT_EQ(j["size"], c.bytes.size()) << c.what;
        ASSERT_EQ(j["warnings"].size(), 1u) << c.what;
        EXPECT_NE(j["warnings"][0].get<std::string>().find("incomplete"),
                  std::string::npos)
            << c.what;
    }
    // A missing file given by path ends with 1, unlike a core URI without a match, which ends with
    // 3.
    r = swmgmt({"core", "info", dir + "absent.tar.gz"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("swmgmt: core info: " + dir +
                         "absent.tar.gz: No such file or directory"),
              std::string::npos)
        << r.err;
}

// Member names of a PAX archive in UTF-8 (as python3's tarfile writes
// them) are read whatever the caller's locale, listed and extracted.
TEST(Swmgmt, PaxArchiveWithUtf8Names) {
    const std::string sw = make_switch("pax", {});
    const std::string archive = "/tmp/cases/pax/cores/utf8.tar.gz";
    const std::string script =
        "import io, tarfile\n"
        "with tarfile.open('" +
        archive +
        "', 'w:gz', "
        "format=tarfile.PAX_FORMAT) as t:\n"
        "    for n in ('t\u00ebst/\u65e5\u672c.txt', 'ok'):\n"
        "        i = tarfile.TarInfo(n); i.size = 1\n"
        "        t.addfile(i, io.BytesIO(b'x'))\n";
    // The escapes in the literal above become UTF-8 in the script, which Python 3 reads as UTF-8
    // by default.
    testing_support::write_file("/tmp/cases/pax/make.py", script);
    ASSERT_EQ(system("python3 /tmp/cases/pax/make.py"), 0);
    for (const char *locale : {"C", "POSIX"}) {
        // LC_ALL overrides the other locale variables, and the programs started from here inherit
        // it.
        ASSERT_EQ(setenv("LC_ALL", locale, 1), 0);
        Outcome r = swmgmt({"--json", "core", "info", archive}, sw);
        EXPECT_EQ(r.status, 0) << locale << r.err;
        json j = document(r);
        ASSERT_EQ(j["rows"].size(), 2u) << j.dump();
        EXPECT_EQ(j["rows"][0]["member"], "t\u00ebst/\u65e5\u672c.txt");
        // Each locale gets its own output folder, since extraction refuses to write over the files
        // of the run before.
        r = swmgmt({"core", "extract", archive, "-o",
                    std::string("/tmp/cases/pax/out-") + locale},
                   sw);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(std::string("/tmp/cases/pax/out-") + locale +
                               "/t\u00ebst/\u65e5\u672c.txt"));
    }
    // The variable belongs to the whole test process and would otherwise carry over into later
    // tests.
    ASSERT_EQ(unsetenv("LC_ALL"), 0);
}

TEST(Swmgmt, ExtractRefusesHostileArchives) {
    const std::string sw = make_switch("hostile-archives", {});
    struct Case {
        // The constructor lets most rows leave out the extra arguments.
        Case(const char *w, std::vector<Member> m, const char *r,
             std::vector<std::string> e = {})
            : what(w), members(std::move(m)), refusal(r), extra(std::move(e)) {}
        const char *what;
        std::vector<Member> members;
        const char *refusal;
        std::vector<std::string> extra;
    };
    // Order within a row counts: "a" then "a/b" is a member below a file, while "a/b" then "a" is
    // a file over a folder. Rows that begin with a harmless member show that the refusal comes
    // before even that one is written. For the size limit, 5000 bytes stand against 4K, which is
    // 4096.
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
        {"a member below a file",
         {{"core.1", AE_IFREG, "c"},
          {"a", AE_IFREG, "a"},
          {"a/b", AE_IFREG, "b"}},
         "its folder 'a' is a file of the archive"},
        {"a file over a member's folder",
         {{"a/b", AE_IFREG, "b"}, {"a", AE_IFREG, "a"}},
         "would overwrite a folder of the archive"},
        {"a folder over a file of the archive",
         {{"a", AE_IFREG, "a"}, {"a", AE_IFDIR}},
         "would overwrite a file of the archive"},
        {"a member below an existing file",
         {{"ok", AE_IFREG, "x"}, {"there/x", AE_IFREG, "x"}},
         "its folder 'there' is an existing file"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string archive = "/tmp/cases/hostile-archives/cores/h" +
                                    std::to_string(n) + ".tar.gz";
        // The increment comes after both names are built, so archive and output folder share one
        // number.
        const std::string out = "/tmp/cases/hostile-out" + std::to_string(n++);
        make_archive(archive, c.members);
        fs::create_directories(out);
        // Several rows aim at this file by name. It must exist before the snapshot, or the
        // comparison afterwards would count it as a change.
        testing_support::write_file((out + "/there").c_str(), "old");
        auto before = tree(out);
        std::vector<std::string> args = {"core", "extract", archive, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 1) << c.what << r.out;
        // One line of error even for an archive with several members: the first reason ends the
        // run.
        EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find("nothing extracted"), std::string::npos) << r.err;
        EXPECT_EQ(tree(out), before) << c.what;
        // Both escaping names lead here: from /tmp/cases/hostile-out1, "a/../../owned" climbs out
        // to /tmp/cases/owned. The snapshot covers only the output folder and would miss it.
        EXPECT_FALSE(fs::exists("/tmp/cases/owned")) << c.what;
    }
    // A refused archive leaves no output folder behind when it made one.
    const std::string fresh = "/tmp/cases/hostile-fresh/out";
    Outcome refused = swmgmt({"core", "extract",
                              "/tmp/cases/hostile-archives/cores/h" +
                                  std::to_string(n - 1) + ".tar.gz",
                              "-o", fresh},
                             sw);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_FALSE(fs::exists(fresh)) << refused.err;
    // The size limit holds also for the default 1 GiB: a header that claims
    // more is refused before anything is read.
    const std::string big = "/tmp/cases/hostile-archives/cores/big.tar.gz";
    // 1 << 31 is 2147483648, twice the default limit of 1073741824. The 64-bit type is needed, as
    // the value does not fit a 32-bit int.
    make_archive(big, {{"big", AE_IFREG, "", "", "", int64_t{1} << 31}});
    Outcome r =
        swmgmt({"core", "extract", big, "-o", "/tmp/cases/big-out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("limit of 1073741824 bytes"), std::string::npos)
        << r.err;
}

#endif

}  // namespace
