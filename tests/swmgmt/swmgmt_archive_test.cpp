// swmgmt core info and core extract over archives the tests write with
// libarchive: members listed, taken off whole, hostile archives refused.

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <future>
#include <map>
#include <optional>

#ifdef SWMGMT_TEST_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "swmgmt_harness.h"

namespace {

using namespace swmgmt_harness;

using Clock = std::chrono::steady_clock;

// A text's bytes as JSON's array of byte values.
json bytes_of(const std::string &text) {
    json out = json::array();
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

std::string sha256_of(const std::string &path) {
    std::string out;
    FILE *p = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (p == nullptr) return out;
    char buf[128];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    (void)pclose(p);
    return out.substr(0, out.find(' '));
}

// swmgmt running in the background, its standard output read line by line;
// killed when the test leaves it running.
class Background {
public:
    Background(const std::vector<std::string> &args,
               const std::string &switch_file) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            (void)dup2(out[1], 1);
            std::vector<std::string> words = {"run-target",
                                              build_path("tools/swmgmt/swmgmt"),
                                              "--switch", switch_file};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(build_path("run-target").c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Background() {
        if (pid_ > 0) {
            (void)kill(pid_, SIGKILL);
            (void)waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // Its next line, or none when none came within seconds.
    std::optional<std::string> line(int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 ||
                poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
                return std::nullopt;
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // Sends SIGTERM; its exit status, or -1 when it did not end within
    // seconds (it is then killed).
    int stop(int seconds) {
        (void)kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) return -1;
            usleep(10000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A FIFO and a link to /dev/zero named like archives.
void lay_out_non_files(const std::string &dir) {
    ASSERT_EQ(mkfifo((dir + "core_0x102_pipe_log.10.tar.gz").c_str(), 0644), 0);
    ASSERT_EQ(
        symlink("/dev/zero", (dir + "core_0x102_zero_log.11.tar.gz").c_str()),
        0);
}

// watch --since replays the archives taken since, each with its size and
// SHA-256: a FIFO, a folder or a device named like an archive (the library
// lists names) is no core to replay and is never opened for reading; the
// next event is an archive renamed in, and SIGTERM ends watch at once.
TEST(Swmgmt, WatchSinceReplaysRegularArchivesOnly) {
    const std::string sw =
        make_switch("watch-non-files",
                    {{"core_0x102_ok_log.12.tar.gz", 1790000000, "core"}});
    const std::string dir = "/tmp/cases/watch-non-files/cores/";
    lay_out_non_files(dir);
    fs::create_directories(dir + "core_0x102_folder_log.13.tar.gz");
    Background watch({"--json", "watch", "--since", "@0"}, sw);
    std::optional<std::string> line = watch.line(30);
    ASSERT_TRUE(line);
    const json ok = json::parse(*line);
    EXPECT_EQ(ok["event"], "core-created") << *line;
    EXPECT_EQ(ok["path"], dir + "core_0x102_ok_log.12.tar.gz") << *line;
    EXPECT_EQ(ok["size"], 4);
    // Null where the build has no libcrypto.
    EXPECT_TRUE(ok["sha256"].is_null() ||
                ok["sha256"] == sha256_of(dir + "core_0x102_ok_log.12.tar.gz"))
        << ok.dump();
    EXPECT_FALSE(ok.contains("path_bytes")) << ok.dump();
    // The replay is over before any event is read: the next line is the
    // archive renamed in, not a FIFO, folder or device of the replay.  Its
    // name is no UTF-8: the exact bytes come beside the text.
    const std::string incoming = "core_0x102_new\xff_log.14.tar.gz";
    testing_support::write_file("/tmp/cases/watch-non-files/incoming", "new");
    ASSERT_EQ(
        rename("/tmp/cases/watch-non-files/incoming", (dir + incoming).c_str()),
        0);
    line = watch.line(30);
    ASSERT_TRUE(line);
    const json next = json::parse(*line);
    EXPECT_EQ(next["path"], dir + "core_0x102_new\uFFFD_log.14.tar.gz")
        << *line;
    EXPECT_EQ(next["path_bytes"], bytes_of(dir + incoming)) << *line;
    EXPECT_EQ(next["process_bytes"], bytes_of("new\xff")) << *line;
    EXPECT_EQ(next["size"], 3) << *line;
    EXPECT_EQ(watch.stop(30), 0);
}

// watch -S reads TIME as cores does (a time from now here): the archives
// taken since, oldest first, so that the first event is the one of ten
// minutes ago, not the one of two hours ago.
TEST(Swmgmt, WatchSinceReadsTimesAsCoresDoes) {
    const auto now = static_cast<uint32_t>(time(nullptr));
    const std::string sw = make_switch(
        "watch-times", {{"core_0x102_old_log.1.tar.gz", now - 7200},
                        {"core_0x102_new_log.2.tar.gz", now - 600}});
    Background watch({"--json=short", "watch", "-S", "1h ago"}, sw);
    const std::optional<std::string> line = watch.line(30);
    ASSERT_TRUE(line);
    const json e = json::parse(*line);
    EXPECT_EQ(e["event"], "core-created") << *line;
    EXPECT_EQ(e["pid"], 2) << *line;
    EXPECT_EQ(watch.stop(30), 0);
}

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

void make_archive(const std::string &path, const std::vector<Member> &members,
                  bool gzip = true) {
    archive *a = archive_write_new();
    if (gzip) {
        ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    }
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

// A ustar header block, for members libarchive's writer does not make.
std::string tar_header(const std::string &name, char type, size_t size,
                       const std::string &link = "") {
    std::string h(512, '\0');
    const auto put = [&](size_t at, const std::string &v) {
        h.replace(at, v.size(), v);
    };
    char number[16];
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    snprintf(number, sizeof number, "%011o", static_cast<unsigned>(size));
    put(124, number);
    put(136, "14712342441");
    h[156] = type;
    put(157, link);
    put(257, "ustar");
    put(263, "00");
    put(148, "        ");
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    snprintf(number, sizeof number, "%06o", sum);
    put(148, number);  // six digits, then NUL and space
    h[155] = ' ';
    return h;
}

std::string padded(std::string data) {
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A PAX archive of one hard link, to target, that carries data (which
// libarchive's writer drops).
std::string hard_link_with_data(const std::string &name,
                                const std::string &target,
                                const std::string &data) {
    // A record's length counts its own digits.
    const std::string field = " path=" + name + "\n";
    size_t n = field.size();
    while (n != field.size() + std::to_string(n).size())
        n = field.size() + std::to_string(n).size();
    const std::string record = std::to_string(n) + field;
    return tar_header("PaxHeader/" + name, 'x', record.size()) +
           padded(record) + tar_header(name, '1', data.size(), target) +
           padded(data) + std::string(1024, '\0');
}

// tar bytes as a gzip stream (libarchive's raw format: the data as it is).
void write_gzip(const std::string &path, const std::string &bytes) {
    archive *a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_raw(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, "tar");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(a, bytes.data(), bytes.size()),
              static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(e);
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// A member path n folders deep: a/a/.../a/f.
std::string deep(size_t n) {
    std::string path;
    for (size_t i = 0; i < n; ++i) path += "a/";
    return path + "f";
}

std::string contents_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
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

// Names that are no UTF-8 (the archive's, a member's, a link's target)
// carry their exact bytes beside the text.
TEST(Swmgmt, CoreInfoGivesTheExactBytesOfNames) {
    const std::string sw = make_switch("info-bytes", {});
    const std::string archive =
        "/tmp/cases/info-bytes/cores/core_0x102_z\xfe_log.42.tar.gz";
    // Python's tarfile writes the names' bytes as they are (GNU format).
    const std::string script =
        "import io, tarfile\n"
        "with tarfile.open(b'/tmp/cases/info-bytes/cores/core_0x102_z\\xfe"
        "_log.42.tar.gz', 'w:gz', format=tarfile.GNU_FORMAT, "
        "encoding='utf-8', errors='surrogateescape') as t:\n"
        "    i = tarfile.TarInfo(b'm\\xff'.decode('utf-8', "
        "'surrogateescape')); i.size = 1\n"
        "    t.addfile(i, io.BytesIO(b'x'))\n"
        "    i = tarfile.TarInfo('ok'); i.type = tarfile.SYMTYPE\n"
        "    i.linkname = b't\\xfd'.decode('utf-8', 'surrogateescape')\n"
        "    t.addfile(i)\n"
        "    i = tarfile.TarInfo('plain'); i.size = 1\n"
        "    t.addfile(i, io.BytesIO(b'y'))\n"
        "    i = tarfile.TarInfo('core.42'); i.size = 4\n"
        "    t.addfile(i, io.BytesIO(b'core'))\n";
    testing_support::write_file("/tmp/cases/info-bytes/make.py", script);
    ASSERT_EQ(system("python3 /tmp/cases/info-bytes/make.py"), 0);
    Outcome r = swmgmt({"--json", "core", "info", archive}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    json j = document(r);
    EXPECT_EQ(j["archive_bytes"], bytes_of(archive));
    ASSERT_EQ(j["rows"].size(), 4u) << j.dump();
    EXPECT_EQ(j["rows"][0]["member"], "m\uFFFD");
    EXPECT_EQ(j["rows"][0]["member_bytes"], bytes_of("m\xff"));
    EXPECT_EQ(j["rows"][1]["link_bytes"], bytes_of("t\xfd"));
    EXPECT_FALSE(j["rows"][1].contains("member_bytes")) << j.dump();
    EXPECT_FALSE(j["rows"][2].contains("member_bytes")) << j.dump();
    // core dump's archive and output the same.
    const std::string output = "/tmp/cases/info-bytes/out\xfd";
    r = swmgmt({"--json", "core", "dump", archive, "-o", output}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    j = document(r);
    EXPECT_EQ(j["archive_bytes"], bytes_of(archive));
    EXPECT_EQ(j["output_bytes"], bytes_of(output));
    EXPECT_EQ(j["member"], "core.42");
    EXPECT_FALSE(j.contains("member_bytes")) << j.dump();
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
    std::ifstream in(dir + "whole.tar.gz", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    Outcome r = swmgmt({"--json", "core", "info", dir + "whole.tar.gz"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    json j = document(r);
    EXPECT_EQ(j["size"], whole.size());
    EXPECT_EQ(j["sha256"], sha256_of(dir + "whole.tar.gz"));
    EXPECT_EQ(j["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["rows"].size(), 40u);

    struct Case {
        const char *what;
        std::string bytes;
    };
    // The gzip trailer: the CRC-32 of the tar stream, then its length.
    const auto flipped = [&](size_t from_end) {
        std::string bytes = whole;
        bytes[bytes.size() - from_end] ^= 1;
        return bytes;
    };
    const std::vector<Case> cases = {
        {"half the gzip stream", whole.substr(0, whole.size() / 2)},
        {"the gzip trailer cut", whole.substr(0, whole.size() - 4)},
        {"the gzip header alone", whole.substr(0, 20)},
        {"a wrong CRC", flipped(8)},
        {"a wrong length", flipped(1)},
    };
    for (const auto &c : cases) {
        testing_support::write_file((dir + "cut.tar.gz").c_str(), c.bytes);
        r = swmgmt({"--json", "core", "info", dir + "cut.tar.gz"}, sw);
        EXPECT_EQ(r.status, 5) << c.what << r.err;
        j = document(r);
        EXPECT_EQ(j["complete"], false) << c.what;
        EXPECT_EQ(j["size"], c.bytes.size()) << c.what;
        ASSERT_EQ(j["warnings"].size(), 1u) << c.what;
        EXPECT_NE(j["warnings"][0].get<std::string>().find("incomplete"),
                  std::string::npos)
            << c.what;
        // Extraction takes no incomplete archive, and leaves nothing.
        r = swmgmt({"core", "extract", dir + "cut.tar.gz", "-o",
                    "/tmp/cases/digest/out"},
                   sw);
        EXPECT_EQ(r.status, 1) << c.what << r.err;
        EXPECT_NE(r.err.find("nothing extracted"), std::string::npos)
            << c.what << r.err;
        EXPECT_FALSE(fs::exists("/tmp/cases/digest/out")) << c.what;
    }
    // What is not a gzip-compressed tar is refused by both.
    make_archive(dir + "plain.tar.gz", members, false);
    testing_support::write_file((dir + "zeros.tar.gz").c_str(),
                                std::string(10240, '\0'));
    testing_support::write_file((dir + "text.tar.gz").c_str(),
                                "not an archive\n");
    for (const char *name : {"plain.tar.gz", "zeros.tar.gz", "text.tar.gz"}) {
        for (const bool extract : {false, true}) {
            std::vector<std::string> args = {"core", "info", dir + name};
            if (extract)
                args = {"core", "extract", dir + name, "-o",
                        "/tmp/cases/digest/out"};
            r = swmgmt(args, sw);
            EXPECT_EQ(r.status, 1) << name << extract << r.out;
            EXPECT_EQ(lines_of(r.err), 1u) << name << r.err;
            EXPECT_NE(r.err.find("not a gzip-compressed tar archive"),
                      std::string::npos)
                << name << r.err;
            EXPECT_FALSE(fs::exists("/tmp/cases/digest/out")) << name;
        }
    }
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
    testing_support::write_file("/tmp/cases/pax/make.py", script);
    ASSERT_EQ(system("python3 /tmp/cases/pax/make.py"), 0);
    for (const char *locale : {"C", "POSIX"}) {
        ASSERT_EQ(setenv("LC_ALL", locale, 1), 0);
        Outcome r = swmgmt({"--json", "core", "info", archive}, sw);
        EXPECT_EQ(r.status, 0) << locale << r.err;
        json j = document(r);
        ASSERT_EQ(j["rows"].size(), 2u) << j.dump();
        EXPECT_EQ(j["rows"][0]["member"], "t\u00ebst/\u65e5\u672c.txt");
        r = swmgmt({"core", "extract", archive, "-o",
                    std::string("/tmp/cases/pax/out-") + locale},
                   sw);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(std::string("/tmp/cases/pax/out-") + locale +
                               "/t\u00ebst/\u65e5\u672c.txt"));
    }
    ASSERT_EQ(unsetenv("LC_ALL"), 0);
}

TEST(Swmgmt, ExtractRefusesHostileArchives) {
    const std::string sw = make_switch("hostile-archives", {});
    struct Case {
        Case(const char *w, std::vector<Member> m, const char *r,
             std::vector<std::string> e = {}, std::string t = "")
            : what(w),
              members(std::move(m)),
              refusal(r),
              extra(std::move(e)),
              tar(std::move(t)) {}
        const char *what;
        std::vector<Member> members;
        const char *refusal;
        std::vector<std::string> extra;
        std::string tar;  // the tar stream by hand, in place of members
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
        // A hard link names a file this extraction made before it.
        {"hard link with data over an existing file",
         {},
         "no earlier file of the archive",
         {},
         hard_link_with_data("h", "there", "evil")},
        {"hard link to an existing file",
         {{"h", AE_IFREG, "", "", "there"}},
         "no earlier file of the archive"},
        {"hard link to a missing file",
         {{"f", AE_IFREG, "x"}, {"h", AE_IFREG, "", "", "missing"}},
         "no earlier file of the archive"},
        {"hard link to a later file",
         {{"h", AE_IFREG, "", "", "f"}, {"f", AE_IFREG, "x"}},
         "no earlier file of the archive"},
        {"hard link to a folder",
         {{"d", AE_IFDIR}, {"h", AE_IFREG, "", "", "d"}},
         "no earlier file of the archive"},
        // Link targets are read through the links they pass, wherever
        // those come in the archive, and through the folder's own links.
        {"a link through an earlier link",
         {{"l2", AE_IFLNK, "", "."}, {"l1", AE_IFLNK, "", "l2/.."}},
         "through the link l2"},
        {"a link through a later link",
         {{"l1", AE_IFLNK, "", "l2/.."}, {"l2", AE_IFLNK, "", "."}},
         "through the link l2"},
        {"a link through a link in its folder",
         {{"d", AE_IFDIR},
          {"d/l4", AE_IFLNK, "", "."},
          {"d/l3", AE_IFLNK, "", "l4/../.."}},
         "through the link d/l4"},
        {"a link through an existing link",
         {{"l", AE_IFLNK, "", "up/x"}},
         "through the existing link up"},
        {"a link to an existing link",
         {{"l", AE_IFLNK, "", "./up"}},
         "through the existing link up"},
        // Paths the system cannot take are refused before anything is
        // written, however deep.
        {"a path 40,000 folders deep",
         {{deep(40000), AE_IFREG, "x"}},
         "longer than the system's limit"},
        {"a name longer than the system's limit",
         {{"ok", AE_IFREG, "x"}, {"d/" + std::string(300, 'n'), AE_IFREG, "x"}},
         "longer than the system's limit"},
        {"a link target longer than the system's limit",
         {{"l", AE_IFLNK, "", deep(3000)}},
         "longer than the system's limit"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string archive = "/tmp/cases/hostile-archives/cores/h" +
                                    std::to_string(n) + ".tar.gz";
        const std::string out = "/tmp/cases/hostile-out" + std::to_string(n++);
        if (c.tar.empty()) {
            make_archive(archive, c.members);
        } else {
            write_gzip(archive, c.tar);
        }
        fs::create_directories(out);
        testing_support::write_file((out + "/there").c_str(), "old");
        fs::create_directory_symlink("..", out + "/up");
        auto before = tree(out);
        std::vector<std::string> args = {"core", "extract", archive, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 1) << c.what << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << c.what << r.err;
        // However long the name, the line stays readable.
        EXPECT_LT(r.err.size(), 600u) << c.what;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find("nothing extracted"), std::string::npos) << r.err;
        EXPECT_EQ(tree(out), before) << c.what;
        EXPECT_EQ(contents_of(out + "/there"), "old") << c.what;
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
    make_archive(big, {{"big", AE_IFREG, "", "", "", int64_t{1} << 31}});
    Outcome r =
        swmgmt({"core", "extract", big, "-o", "/tmp/cases/big-out"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("limit of 1073741824 bytes"), std::string::npos)
        << r.err;
}

// A path of the system's whole length (PATH_MAX with its terminating NUL)
// is extracted; one byte more is refused before anything is written.
TEST(Swmgmt, ExtractTakesPathsUpToTheSystemsLimit) {
    const std::string sw = make_switch("path-limit", {});
    const std::string dir = "/tmp/cases/path-limit/";
    const std::string longest = deep((PATH_MAX - 2) / 2);
    ASSERT_EQ(longest.size(), static_cast<size_t>(PATH_MAX - 1));
    make_archive(dir + "cores/longest.tar.gz",
                 {{"ok", AE_IFREG, "ok"}, {longest, AE_IFREG, "deep"}});
    Outcome r = swmgmt(
        {"core", "extract", dir + "cores/longest.tar.gz", "-o", dir + "out"},
        sw);
    ASSERT_EQ(r.status, 0) << r.err;
    const int out = open((dir + "out").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(out, 0);
    const int fd = openat(out, longest.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << strerror(errno);
    char data[8] = {};
    EXPECT_EQ(read(fd, data, sizeof data), 4);
    EXPECT_STREQ(data, "deep");
    close(fd);
    close(out);

    make_archive(dir + "cores/over.tar.gz",
                 {{"ok", AE_IFREG, "ok"}, {longest + "x", AE_IFREG, "deep"}});
    r = swmgmt(
        {"core", "extract", dir + "cores/over.tar.gz", "-o", dir + "over"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("longer than the system's limit"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir + "over"));
}

// A write that fails part-way (here the file size limit, as a full disk
// would) removes every file, link and folder this extraction made, and DIR
// when it made it; what was there before stays.
TEST(Swmgmt, ExtractFailingPartWayRemovesWhatItMade) {
    const std::string sw = make_switch("extract-fails", {});
    const std::string base = "/tmp/cases/extract-fails/";
    make_archive(base + "cores/a.tar.gz",
                 {{"a/small", AE_IFREG, "small"},
                  {"n/small", AE_IFREG, "small"},
                  {"n/l", AE_IFLNK, "", "small"},
                  {"n/h", AE_IFREG, "", "", "n/small"},
                  {"n/m", AE_IFDIR},
                  {"n/m/big", AE_IFREG, std::string(256 << 10, 'b')},
                  {"z", AE_IFREG, "after"}});
    const std::string kept = base + "kept";
    fs::create_directories(kept + "/a");
    testing_support::write_file((kept + "/a/keep").c_str(), "keep");
    testing_support::write_file((kept + "/there").c_str(), "old");
    const auto before = tree(kept);
    for (const std::string &out : {kept, base + "fresh"}) {
        Invocation how{{"core", "extract", base + "cores/a.tar.gz", "-o", out},
                       sw};
        how.in_child = [] {
            (void)signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 << 10, 64 << 10};
            (void)setrlimit(RLIMIT_FSIZE, &limit);
        };
        const Outcome r = run(how);
        EXPECT_EQ(r.status, 1) << out << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("n/m/big"), std::string::npos) << r.err;
        if (out == kept) {
            EXPECT_EQ(tree(out), before);
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
    }
    EXPECT_EQ(contents_of(kept + "/a/keep"), "keep");
}

// ---- core dump -----------------------------------------------------------

// A core archive whose member core holds data with a hole in it (a sparse
// member: PAX's GNU.sparse records), among other members.
void make_sparse_archive(const std::string &path, const std::string &head,
                         int64_t hole, const std::string &tail) {
    archive *a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_pax(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, "core.9");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0600);
    const auto size = static_cast<int64_t>(head.size()) + hole +
                      static_cast<int64_t>(tail.size());
    archive_entry_set_size(e, size);
    archive_entry_sparse_add_entry(e, 0, static_cast<int64_t>(head.size()));
    archive_entry_sparse_add_entry(e, static_cast<int64_t>(head.size()) + hole,
                                   static_cast<int64_t>(tail.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    // The writer takes the whole file and keeps the map's regions.
    const std::string data =
        head + std::string(static_cast<size_t>(hole), '\0') + tail;
    ASSERT_EQ(archive_write_data(a, data.data(), data.size()),
              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(e);
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// core dump writes the core member itself, byte for byte, to standard
// output or to a new FILE: core.PID before a plain core whatever their
// order, links and folders named like a core never; by path, URI and
// MODULE PROCESS N; a sparse member's holes as zeros.
TEST(Swmgmt, CoreDumpWritesTheCoreItself) {
    const std::string sw = make_switch("dump", {});
    const std::string dir = "/tmp/cases/dump/cores/";
    uint32_t noise = 7;
    std::string image(300000, '\0');
    for (char &ch : image)
        ch = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
    make_archive(dir + "core_0x102_zone_log.42.tar.gz",
                 {{"logs", AE_IFDIR},
                  {"logs/zone.log", AE_IFREG, "line\n"},
                  {"core", AE_IFREG, "a plain core"},
                  {"core.41", AE_IFLNK, "", "core"},
                  {"core.40", AE_IFDIR},
                  {"core.42", AE_IFREG, image},
                  {"core.43", AE_IFREG, "a second core"}});
    make_archive(dir + "core_0x102_fspf_log.7.tar.gz",
                 {{"notes", AE_IFREG, "n"},
                  {"core.x", AE_IFREG, "the first named core"},
                  {"core", AE_IFREG, "a later one"}});
    make_archive(dir + "core_0x102_snmpd_log.8.tar.gz",
                 {{"logs/snmpd.log", AE_IFREG, "no core here"},
                  {"core.8", AE_IFLNK, "", "logs/snmpd.log"}});
    for (const auto &words : std::vector<std::vector<std::string>>{
             {dir + "core_0x102_zone_log.42.tar.gz"},
             {"core://1/42"},
             {"1", "zone", "1"}}) {
        std::vector<std::string> args = {"core", "dump"};
        args.insert(args.end(), words.begin(), words.end());
        const Outcome r = swmgmt(args, sw);
        EXPECT_EQ(r.status, 0) << words[0] << r.err;
        EXPECT_TRUE(r.out == image) << words[0] << ": " << r.out.size();
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    Outcome r = swmgmt({"core", "dump", "core://1/7"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the first named core");
    r = swmgmt({"core", "dump", "core://1/8"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("no core in the archive"), std::string::npos) << r.err;

    // To a new FILE, readable by its owner alone, with a report.
    const std::string out = "/tmp/cases/dump/core.42";
    r = swmgmt({"--json", "core", "dump", "core://1/42", "-o", out}, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    json j = document(r);
    EXPECT_EQ(j["command"], "core dump");
    EXPECT_EQ(j["archive"], dir + "core_0x102_zone_log.42.tar.gz");
    EXPECT_EQ(j["member"], "core.42");
    EXPECT_EQ(j["size"], image.size());
    EXPECT_EQ(j["output"], out);
    EXPECT_TRUE(contents_of(out) == image);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A sparse member: its hole as zeros, the data around it in place.
    make_sparse_archive(dir + "core_0x102_sparse_log.9.tar.gz", "head", 1 << 20,
                        "tail");
    r = swmgmt({"core", "dump", "core://1/9"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string sparse = "head" + std::string(1 << 20, '\0') + "tail";
    EXPECT_TRUE(r.out == sparse)
        << r.out.size() << " first difference at "
        << std::mismatch(r.out.begin(), r.out.end(), sparse.begin()).first -
               r.out.begin();
}

// Where core dump never writes: a terminal, the archive itself, an
// existing file or a link (FILE is made new); nor beyond --max-size, which
// it tells by the member's header before writing anything; and what it
// tells of a write that fails or an archive cut short.
TEST(Swmgmt, CoreDumpRefusesWhereNoCoreBelongs) {
    const std::string sw = make_switch("dump-refusals", {});
    const std::string base = "/tmp/cases/dump-refusals/";
    const std::string archive = base + "cores/core_0x102_zone_log.42.tar.gz";
    std::string image(200000, '\0');
    uint32_t noise = 3;
    for (char &ch : image)
        ch = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
    make_archive(archive, {{"core.42", AE_IFREG, image}});
    const std::string digest = sha256_of(archive);

    // Standard output a terminal: refused before the archive is opened.
    Invocation how{{"core", "dump", archive}, sw};
    how.in_child = [] {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            _exit(125);
        const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (tty < 0 || dup2(tty, 1) != 1) _exit(125);
    };
    Outcome r = run(how);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("standard output is a terminal"), std::string::npos)
        << r.err;
    // Standard output the archive itself (opened to append to it).
    how.in_child = [archive] {
        const int fd = open(archive.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, 1) != 1) _exit(125);
    };
    r = run(how);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("standard output is the archive itself"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(sha256_of(archive), digest);
    // A full standard output, or a closed one (whose number the archive
    // would take).
    r = run({{"core", "dump", archive}, sw, Stdout::kFull});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos)
        << r.err;
    r = run({{"core", "dump", archive}, sw, Stdout::kClosed});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_EQ(sha256_of(archive), digest);
    // JSON needs FILE: standard output carries the core.
    r = swmgmt({"--json", "core", "dump", archive}, sw);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(document(r)["error"]["kind"], "usage");

    // FILE: never over a file, never through a link.
    testing_support::write_file((base + "taken").c_str(), "mine");
    ASSERT_EQ(symlink((base + "target").c_str(), (base + "link").c_str()), 0);
    ASSERT_EQ(symlink((base + "taken").c_str(), (base + "link2").c_str()), 0);
    for (const char *name : {"taken", "link", "link2"}) {
        r = swmgmt({"core", "dump", archive, "-o", base + name}, sw);
        EXPECT_EQ(r.status, 1) << name << r.err;
        EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
    }
    EXPECT_EQ(contents_of(base + "taken"), "mine");
    EXPECT_FALSE(fs::exists(base + "target"));

    // Beyond --max-size: nothing written, FILE not left behind.
    r = swmgmt({"core", "dump", archive, "--max-size", "199999", "-o",
                base + "capped"},
               sw);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("core.42 is 200000 bytes, more than the limit of "
                         "199999 bytes (--max-size)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(base + "capped"));
    r = swmgmt({"core", "dump", archive, "--max-size", "1K"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size();
    r = swmgmt({"core", "dump", archive, "--max-size", "200000"}, sw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == image);

    // An archive cut inside the core: what could be read, and a warning;
    // one damaged after it (its trailer): the core, and a warning.
    const std::string whole = contents_of(archive);
    testing_support::write_file((base + "cores/cut.tar.gz").c_str(),
                                whole.substr(0, whole.size() / 2));
    r = swmgmt({"core", "dump", base + "cores/cut.tar.gz", "-o", base + "cut"},
               sw);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("swmgmt: warning: core dump: " + base +
                         "cores/cut.tar.gz: incomplete: cut short"),
              std::string::npos)
        << r.err;
    const std::string part = contents_of(base + "cut");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), image.size());
    EXPECT_TRUE(image.compare(0, part.size(), part) == 0);
    std::string damaged = whole;
    damaged[damaged.size() - 8] ^= 1;  // the CRC-32 of the trailer
    testing_support::write_file((base + "cores/crc.tar.gz").c_str(), damaged);
    r = swmgmt({"core", "dump", base + "cores/crc.tar.gz"}, sw);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(r.out == image);
    EXPECT_NE(r.err.find("incomplete: damaged"), std::string::npos) << r.err;
    // Not a gzip-compressed tar archive.
    testing_support::write_file((base + "cores/text.tar.gz").c_str(), "text\n");
    r = swmgmt({"core", "dump", base + "cores/text.tar.gz"}, sw);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a gzip-compressed tar archive"),
              std::string::npos)
        << r.err;
}

// The archive is read from one open file: renamed over between the check
// and the copy (made certain by a lease, which holds the program's open of
// the file until the test has renamed another archive over its path), the
// archive checked is the one extracted.
TEST(Swmgmt, ExtractWritesTheArchiveItChecked) {
    const std::string sw = make_switch("swap", {});
    const std::string base = "/tmp/cases/swap/";
    const std::string archive = base + "cores/a.tar.gz";
    make_archive(archive, {{"f", AE_IFREG, "checked"}});
    make_archive(base + "hostile.tar.gz", {{"f", AE_IFREG, "swapped"},
                                           {"pipe", AE_IFIFO},
                                           {"etc", AE_IFLNK, "", "/etc"}});
    sigset_t io, saved;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &io, &saved), 0);
    const int held = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(fcntl(held, F_SETLEASE, F_WRLCK), 0) << strerror(errno);
    auto extracted = std::async(std::launch::async, [&] {
        return swmgmt({"core", "extract", archive, "-o", base + "out"}, sw);
    });
    // The lease's break: the program is opening the archive for reading.
    const timespec bound{60, 0};
    EXPECT_EQ(sigtimedwait(&io, nullptr, &bound), SIGIO) << strerror(errno);
    EXPECT_EQ(rename((base + "hostile.tar.gz").c_str(), archive.c_str()), 0);
    EXPECT_EQ(fcntl(held, F_SETLEASE, F_UNLCK), 0);
    close(held);
    const Outcome r = extracted.get();
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &saved, nullptr), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(base + "out"), std::vector<std::string>{"/f"});
    EXPECT_EQ(contents_of(base + "out/f"), "checked");
}

// Neither a FIFO nor a device named like an archive is opened for reading:
// core info, core extract and core dump refuse them at once.
TEST(Swmgmt, ArchiveCommandsReadRegularFilesOnly) {
    const std::string sw = make_switch("not-regular", {});
    const std::string dir = "/tmp/cases/not-regular/cores/";
    lay_out_non_files(dir);
    for (const char *name :
         {"core_0x102_pipe_log.10.tar.gz", "core_0x102_zero_log.11.tar.gz"}) {
        for (const int command : {0, 1, 2}) {
            const bool extract = command == 1;
            Invocation how{{"core", "info", dir + name}, sw};
            if (extract)
                how.args = {"core", "extract", dir + name, "-o",
                            "/tmp/cases/not-regular/out"};
            if (command == 2)
                how.args = {"core", "dump", dir + name, "-o",
                            "/tmp/cases/not-regular/out"};
            how.kill_after_seconds = 30;
            const Outcome r = run(how);
            EXPECT_EQ(r.status, 1) << name << extract << r.err;
            EXPECT_NE(r.err.find(std::string(name) + ": not a regular file"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists("/tmp/cases/not-regular/out"));
        }
    }
}

#endif

}  // namespace
