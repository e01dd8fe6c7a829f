// core info and core extract: what a core archive (tar.gz) holds, and
// taking it off the switch.  The archive is opened once, a regular file
// only, and read through archive_stream.h: zlib for the gzip stream and its
// trailer, libarchive for the tar stream.  Extraction reads every header
// first and refuses the whole archive, before anything is written, as
// extract_plan.h decides (a path, link or type that could reach outside
// the output folder, an overwrite, a path beyond the system's limits, a
// total size above the limit, an incomplete gzip stream); the copy then
// reads the same open file again from its start, writes only the members
// that were checked, in their order, stops at the limit whatever the
// headers said, and on any failure removes every file, link and folder it
// made.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive_stream.h"
#include "byte_size.h"
#include "commands.h"
#include "common/events/regular_file.h"
#include "common/events/sha256.h"
#include "common/utc_time.h"
#include "core_lookup.h"
#include "extract_plan.h"
#include "toolbox/ownership.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

constexpr uint64_t kDefaultMaxSize = uint64_t{1} << 30;  // 1 GiB

struct WriteCloser {
    void operator()(archive *a) const { (void)archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriteCloser>;

// Member names are read in a UTF-8 locale, whatever the caller's: a PAX
// archive's UTF-8 names then convert, and other names come as their bytes;
// both are shown through the safe-text rules.
void read_names_as_utf8() {
    (void)setlocale(LC_CTYPE, "C.UTF-8");
}

// A header read; a warning (a name that does not convert, say) still gives
// the entry.
bool next_header(archive *a, archive_entry **e, int &rc) {
    rc = archive_read_next_header(a, e);
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

std::string error_of(archive *a) {
    const char *why = a != nullptr ? archive_error_string(a) : nullptr;
    return why != nullptr ? why : "cannot be read";
}

Value time_value(int64_t t) {
    if (t < 0 || t > static_cast<int64_t>(UINT32_MAX))
        return Value::text("@" + std::to_string(t));
    return Value::text(utc_text(static_cast<uint32_t>(t)));
}

// Archives from this size on show their progress on a terminal.
constexpr uint64_t kProgressFrom = uint64_t{64} << 20;

// Every byte of the archive file into the SHA-256 and the progress shown
// on a terminal.
class Digest final : public TarGzStream::Watcher {
public:
    explicit Digest(uint64_t size)
        : size_(size),
          progress_(isatty(STDERR_FILENO) == 1 && size >= kProgressFrom) {}
    ~Digest() { end_progress(); }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    // The progress line cleared, before the answer is shown.
    void end_progress() {
        if (progress_) fputs("\r\033[K", stderr);
        progress_ = false;
    }

    bool start() { return sha256_.start(); }
    void bytes(const unsigned char *data, size_t size) override {
        sha256_.update(data, size);
        done_ += size;
        if (!progress_ || size_ == 0) return;
        const auto pct =
            static_cast<unsigned>(std::min<uint64_t>(100, done_ * 100 / size_));
        if (pct != shown_) {
            shown_ = pct;
            fprintf(stderr, "\rswmgmt: core info: reading %u%%", pct);
        }
    }
    std::string hex() { return sha256_.hex(); }

private:
    Sha256 sha256_;
    uint64_t size_, done_ = 0;
    bool progress_;
    unsigned shown_ = 101;  // the last percentage shown
};

bool same_file_state(const struct stat &a, const struct stat &b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A tar stream's end is two zero blocks, which the reader consumes after
// the last member.
constexpr int64_t kTarEndBlocks = 1024;

int run_info(const Cli &cli, const std::string &archive_arg) {
    std::string path, error;
    if (const int found = archive_named(cli, {archive_arg}, path);
        found != kExitOk)
        return found;
    read_names_as_utf8();
    struct stat before {};
    const sysmgrcmi::ScopedFd fd(open_regular_file(path, before, error));
    if (!fd.valid()) return cli.failure("core info: " + path + ": " + error);
    Digest digest(static_cast<uint64_t>(before.st_size));
    if (!digest.start()) return cli.failure("core info: out of memory");
    TarGzStream stream(fd.get(), &digest);
    archive *a = stream.reader();
    Report r{"core info",
             {{"archive", Value::name(path)}},
             {"member", "type", "size", "mode", "modified", "link"},
             {},
             true};
    r.singular = "member";
    r.plural = "members";
    archive_entry *e = nullptr;
    int rc = ARCHIVE_FATAL;
    int64_t after_last = 0;
    while (a != nullptr && next_header(a, &e, rc)) {
        const char *link = archive_entry_hardlink(e);
        if (link == nullptr) link = archive_entry_symlink(e);
        char mode[16];
        snprintf(mode, sizeof mode, "%04o",
                 static_cast<unsigned>(archive_entry_perm(e)));
        r.rows.push_back(
            {Value::name(member_name(e)), Value::text(member_type(e)),
             Value::number(static_cast<uint64_t>(archive_entry_size(e))),
             Value::text(mode),
             time_value(static_cast<int64_t>(archive_entry_mtime(e))),
             link != nullptr ? Value::name(link) : Value::null()});
        if (archive_read_data_skip(a) != ARCHIVE_OK) {
            rc = ARCHIVE_FATAL;
            break;
        }
        after_last = archive_filter_bytes(a, 0);
    }
    const bool tar_ended = a != nullptr && rc == ARCHIVE_EOF;
    const bool not_tar = a == nullptr || (!tar_ended && r.rows.empty() &&
                                          archive_errno(a) == EILSEQ);
    const std::string tar_error =
        a != nullptr ? error_of(a) : stream.tar_error();
    const int64_t tar_bytes = a != nullptr ? archive_filter_bytes(a, 0) : 0;
    // The rest of the file (the gzip stream's trailer, say) into the digest.
    stream.finish();
    digest.end_progress();
    std::string incomplete = stream.incomplete();
    // Not a gzip stream, or a whole one that holds no tar stream, is no
    // archive; a stream that stops is an archive cut short.
    if (stream.gzip() == TarGzStream::Gzip::kNotGzip ||
        (incomplete.empty() && not_tar))
        return cli.failure("core info: " + path + ": " + kNotTarGz);
    if (stream.gzip() == TarGzStream::Gzip::kReadError && r.rows.empty())
        return cli.failure("core info: " + path + ": " + stream.why());
    if (incomplete.empty() && !tar_ended)
        incomplete = "incomplete: cut short (" + tar_error + ")";
    else if (incomplete.empty() && tar_bytes - after_last < kTarEndBlocks)
        incomplete = "incomplete: cut short (no end of the tar stream)";
    struct stat after {};
    const bool changed =
        fstat(fd.get(), &after) != 0 || !same_file_state(before, after) ||
        stream.file_bytes() != static_cast<uint64_t>(before.st_size);
    r.fields.push_back({"size", Value::number(stream.file_bytes())});
    r.fields.push_back({"sha256", Value::text(digest.hex())});
    r.fields.push_back(
        {"complete", Value::boolean(!changed && incomplete.empty())});
    if (changed)
        r.warnings.push_back("core info: " + path +
                             ": incomplete: it changed while it was read "
                             "(still being written?)");
    if (!incomplete.empty())
        r.warnings.push_back("core info: " + path + ": " + incomplete);
    return cli.answer(r);
}

struct ExtractOptions {
    std::string archive, output, max_size;
};

// Creates the output folder when missing (created says so) and opens it;
// not valid, with errno saying why, when it cannot be had.
sysmgrcmi::ScopedFd open_output(const std::string &dir, bool &created) {
    created = mkdir(dir.c_str(), 0755) == 0;
    if (!created && errno != EEXIST) return sysmgrcmi::ScopedFd(-1);
    return sysmgrcmi::ScopedFd(
        open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The first pass: every header of the archive open at in read and checked
// into plan, and the gzip stream read to its end; "" when the archive may
// be extracted, else why not.
std::string check_archive(int in, ExtractPlan &plan) {
    TarGzStream stream(in);
    archive *a = stream.reader();
    archive_entry *e = nullptr;
    int rc = ARCHIVE_FATAL;
    while (a != nullptr && next_header(a, &e, rc))
        if (std::string refusal = plan.add(e); !refusal.empty()) return refusal;
    const bool not_tar =
        a == nullptr || (rc != ARCHIVE_EOF && plan.members().empty() &&
                         archive_errno(a) == EILSEQ);
    const std::string tar_error =
        a != nullptr ? error_of(a) : stream.tar_error();
    stream.finish();
    if (std::string why = stream.incomplete(); !why.empty()) return why;
    if (not_tar) return kNotTarGz;
    if (rc != ARCHIVE_EOF) return tar_error;
    return plan.finish();
}

// A disk writer that refuses on its own what the first pass refused.
Writer disk_writer() {
    Writer disk(archive_write_disk_new());
    if (disk)
        (void)archive_write_disk_set_options(
            disk.get(),
            ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
    return disk;
}

// Writes member e as p planned it, header and data; "" or what failed.
// made takes the nodes it makes, in order; written counts the data of
// every member so far, which stops at max_size whatever the headers said.
std::string copy_member(archive *a, archive *disk, archive_entry *e,
                        const PlannedMember &p, uint64_t max_size,
                        uint64_t &written, std::vector<uint32_t> &made) {
    // The folders it makes, before its header: a failing header may have
    // made some of them.
    const bool file = p.type != AE_IFDIR;
    for (size_t k = 0; k + (file ? 1 : 0) < p.made.size(); ++k)
        made.push_back(p.made[k]);
    if (archive_write_header(disk, e) != ARCHIVE_OK)
        return shown_name(p.path) + ": " + error_of(disk);
    if (file) made.push_back(p.made.back());
    const void *block;
    size_t size;
    la_int64_t offset;
    int d;
    while ((d = archive_read_data_block(a, &block, &size, &offset)) ==
           ARCHIVE_OK) {
        written += size;
        if (written > max_size)
            return shown_name(p.path) + ": more than the limit of " +
                   std::to_string(max_size) + " bytes (--max-size)";
        if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK)
            return shown_name(p.path) + ": " + error_of(disk);
    }
    if (d != ARCHIVE_EOF) return shown_name(p.path) + ": " + error_of(a);
    if (archive_write_finish_entry(disk) != ARCHIVE_OK)
        return shown_name(p.path) + ": " + error_of(disk);
    return "";
}

// The second pass: the archive open at in read again from its start, each
// member written through disk when it is the one planned at its place, a
// row each in r; "" or what failed.
std::string copy_members(int in, const ExtractPlan &plan, archive *disk,
                         uint64_t max_size, Report &r,
                         std::vector<uint32_t> &made) {
    if (lseek(in, 0, SEEK_SET) != 0) return strerror(errno);
    TarGzStream stream(in);
    archive *a = stream.reader();
    if (a == nullptr) return stream.tar_error();
    const std::vector<PlannedMember> &planned = plan.members();
    uint64_t written = 0;
    size_t i = 0;
    std::string failed;
    archive_entry *e = nullptr;
    int rc = ARCHIVE_OK;
    while (failed.empty() && next_header(a, &e, rc)) {
        PlannedMember m;
        std::vector<std::string> parts;
        std::string why;
        if (i == planned.size() ||
            !ExtractPlan::read_member(e, m, parts, why) || !(m == planned[i])) {
            failed = shown_name(member_name(e)) +
                     ": the archive changed since it was "
                     "checked";
            break;
        }
        const PlannedMember &p = planned[i++];
        r.rows.push_back(
            {Value::name(member_name(e)), Value::text(member_type(e)),
             Value::number(static_cast<uint64_t>(archive_entry_size(e)))});
        // Written by the names checked, "." and empty names dropped.
        archive_entry_copy_pathname(e, p.path.c_str());
        if (!p.hardlink.empty())
            archive_entry_copy_hardlink(e, p.hardlink.c_str());
        failed = copy_member(a, disk, e, p, max_size, written, made);
    }
    if (failed.empty() && rc != ARCHIVE_EOF) failed = error_of(a);
    if (failed.empty() && i != planned.size())
        failed = "the archive changed since it was checked";
    if (archive_write_close(disk) != ARCHIVE_OK && failed.empty())
        failed = error_of(disk);
    if (failed.empty()) {
        stream.finish();
        failed = stream.incomplete();
    }
    return failed;
}

// Removes path below the folder dir, a folder only when empty, each
// folder on the way opened without following a link, so that nothing
// outside dir is ever removed.
void remove_below(int dir, const std::string &path, bool folder) {
    int at = dir;
    std::deque<sysmgrcmi::ScopedFd> opened;
    size_t from = 0;
    for (size_t slash; (slash = path.find('/', from)) != std::string::npos;
         from = slash + 1) {
        const std::string name = path.substr(from, slash - from);
        opened.emplace_back(openat(
            at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.back().valid()) return;
        at = opened.back().get();
    }
    (void)unlinkat(at, path.c_str() + from, folder ? AT_REMOVEDIR : 0);
}

// The output folder, when this extraction made it and it is still the one
// at that path: removed if empty.
void remove_output(const std::string &dir, int out) {
    struct stat now {
    }, made{};
    if (stat(dir.c_str(), &now) == 0 && fstat(out, &made) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        (void)rmdir(dir.c_str());
}

int run_extract(const Cli &cli, const ExtractOptions &o) {
    uint64_t max_size = kDefaultMaxSize;
    if (!o.max_size.empty() && !parse_byte_size(o.max_size, max_size))
        return cli.usage_error("core extract: --max-size '" + o.max_size +
                               "' is not a size (BYTES, or with K, M or G)");
    std::string path, error;
    if (const int found = archive_named(cli, {o.archive}, path);
        found != kExitOk)
        return found;
    read_names_as_utf8();
    struct stat st {};
    const sysmgrcmi::ScopedFd in(open_regular_file(path, st, error));
    if (!in.valid()) return cli.failure("core extract: " + path + ": " + error);
    bool created = false;
    const sysmgrcmi::ScopedFd out = open_output(o.output, created);
    if (!out.valid())
        return cli.failure("core extract: " + o.output + ": " +
                           strerror(errno));
    // A refused or failed extraction leaves nothing behind, the folder
    // made for it neither.
    const auto give_up = [&](const std::string &why) {
        if (created) remove_output(o.output, out.get());
        return cli.failure("core extract: " + path + ": " + why);
    };
    ExtractPlan plan(out.get(), max_size);
    if (std::string refusal = check_archive(in.get(), plan); !refusal.empty())
        return give_up(refusal + "; nothing extracted");
    Writer disk = disk_writer();
    if (!disk) return give_up("out of memory");
    // Members are written relative to the output folder.
    const sysmgrcmi::ScopedFd here(
        open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!here.valid() || fchdir(out.get()) != 0)
        return give_up(o.output + ": " + strerror(errno));
    Report r{
        "core extract",
        {{"archive", Value::name(path)}, {"output", Value::name(o.output)}},
        {"member", "type", "size"},
        {},
        true};
    r.singular = "member";
    r.plural = "members";
    std::vector<uint32_t> made;
    std::string failed =
        copy_members(in.get(), plan, disk.get(), max_size, r, made);
    disk.reset();
    if (fchdir(here.get()) != 0 && failed.empty()) failed = strerror(errno);
    if (!failed.empty()) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            remove_below(out.get(), plan.path_of(*it), plan.is_folder(*it));
        return give_up(failed);
    }
    return cli.answer(r);
}

}  // namespace

void add_archive_commands(CLI::App &core, Cli &cli, Commands &out) {
    auto info_arg = std::make_shared<std::string>();
    CLI::App *info = core.add_subcommand(
        "info",
        "Lists the members of a core archive.\n"
        "Name, type, size, mode, time and link target of each; the archive's\n"
        "size, SHA-256 and whether it is complete.  ARCHIVE: a path, or\n"
        "core://MODULE/PID.");
    info->add_option("ARCHIVE", *info_arg, "path or core://MODULE/PID")
        ->required();
    out.push_back(
        {info, [&cli, info_arg] { return run_info(cli, *info_arg); }});

    auto o = std::make_shared<ExtractOptions>();
    CLI::App *extract = core.add_subcommand(
        "extract",
        "Extracts a core archive into DIR (created when missing).\n"
        "Refuses, before writing anything, absolute paths, '..', links that "
        "leave\nDIR or that other members or link targets go through, hard "
        "links to\nanything but an earlier file of the archive, device nodes, "
        "FIFOs and\nsockets, members that would overwrite a file, paths "
        "longer than the\nsystem allows, incomplete archives, and archives "
        "larger than --max-size;\na failure part-way removes what it made.");
    extract->add_option("ARCHIVE", o->archive, "path or core://MODULE/PID")
        ->required();
    extract->add_option("-o,--output", o->output, "the folder to extract into")
        ->required()
        ->type_name("DIR");
    extract
        ->add_option("--max-size", o->max_size,
                     "at most this many bytes of member data (default 1G; "
                     "K, M and G suffixes)")
        ->type_name("BYTES");
    out.push_back({extract, [&cli, o] { return run_extract(cli, *o); }});
}

}  // namespace swmgmt
