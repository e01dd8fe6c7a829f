// core info and core extract: what a core archive (tar.gz) holds, and
// taking it off the switch, through libarchive.  Extraction first reads
// every member's header and refuses the whole archive, before anything is
// written, for an absolute path, a "..", a link that leaves the output
// folder or a member reached through a link, a device node, FIFO or
// socket, a member that would overwrite a file, or a total size above the
// limit; the copy then stops at the limit whatever the headers said.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "byte_size.h"
#include "commands.h"
#include "core_lookup.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"
#include "utc_time.h"

namespace swmgmt {
namespace {

constexpr uint64_t kDefaultMaxSize = uint64_t{1} << 30;  // 1 GiB

struct ReadCloser {
    void operator()(archive *a) const { (void)archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive *a) const { (void)archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

// Member names are read in a UTF-8 locale, whatever the caller's: a PAX
// archive's UTF-8 names then convert, and other names come as their bytes;
// both are shown through the safe-text rules.
void read_names_as_utf8() {
    (void)setlocale(LC_CTYPE, "C.UTF-8");
}

// A member's name: the locale's form, or the archive's UTF-8 form when it
// has no other.
std::string name_of(archive_entry *e) {
    const char *name = archive_entry_pathname(e);
    if (name == nullptr) name = archive_entry_pathname_utf8(e);
    return name != nullptr ? name : "";
}

// A header read; a warning (a name that does not convert, say) still gives
// the entry.
bool next_header(archive *a, archive_entry **e, int &rc) {
    rc = archive_read_next_header(a, e);
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

// A tar.gz reader of path; null with the reason in error.
Reader open_archive(const std::string &path, std::string &error) {
    read_names_as_utf8();
    Reader a(archive_read_new());
    if (!a) {
        error = "out of memory";
        return nullptr;
    }
    (void)archive_read_support_filter_gzip(a.get());
    (void)archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 65536) !=
        ARCHIVE_OK) {
        error = archive_error_string(a.get()) != nullptr
                    ? archive_error_string(a.get())
                    : "cannot be opened";
        return nullptr;
    }
    return a;
}

const char *type_of(archive_entry *e) {
    if (archive_entry_hardlink(e) != nullptr) return "hardlink";
    switch (archive_entry_filetype(e)) {
        case AE_IFREG:
            return "file";
        case AE_IFDIR:
            return "directory";
        case AE_IFLNK:
            return "symlink";
        case AE_IFCHR:
            return "character-device";
        case AE_IFBLK:
            return "block-device";
        case AE_IFIFO:
            return "fifo";
        case AE_IFSOCK:
            return "socket";
    }
    return "other";
}

Value time_value(int64_t t) {
    if (t < 0 || t > static_cast<int64_t>(UINT32_MAX))
        return Value::text("@" + std::to_string(t));
    return Value::text(utc_text(static_cast<uint32_t>(t)));
}

// The archive's path: a core://MODULE/PID URI resolved exactly, or a path.
bool archive_path(const Cli &cli, const std::string &archive_arg,
                  std::string &path, int &status) {
    if (archive_arg.rfind("core://", 0) != 0) {
        path = archive_arg;
        return true;
    }
    UriAnswer a = resolve_core_uri(cli, archive_arg);
    if (a.status != kExitOk) {
        status =
            a.paths.empty()
                ? a.status
                : cli.ambiguous(cli.command + ": " + archive_arg + " names " +
                                std::to_string(a.paths.size()) +
                                " archives (see core-path)");
        return false;
    }
    path = a.paths[0];
    return true;
}

struct DigestCloser {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// The archive file as libarchive reads it through us: every byte read goes
// into the SHA-256 and the progress shown on a terminal.
struct Source {
    int fd = -1;
    uint64_t size = 0, done = 0;
    std::unique_ptr<EVP_MD_CTX, DigestCloser> digest;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    int read_errno = 0;
    bool progress = false;
    unsigned shown = 101;  // the last percentage shown

    ssize_t read_more() {
        ssize_t n;
        do n = read(fd, buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            read_errno = errno;
            return -1;
        }
        (void)EVP_DigestUpdate(digest.get(), buffer.data(),
                               static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
        if (progress && size > 0) {
            const auto pct = static_cast<unsigned>(
                std::min<uint64_t>(100, done * 100 / size));
            if (pct != shown) {
                shown = pct;
                fprintf(stderr, "\rswmgmt: core info: reading %u%%", pct);
            }
        }
        return n;
    }
};

la_ssize_t source_read(archive *, void *data, const void **block) {
    auto *src = static_cast<Source *>(data);
    *block = src->buffer.data();
    return src->read_more();
}

// Archives from this size on show their progress on a terminal.
constexpr uint64_t kProgressFrom = uint64_t{64} << 20;

std::string hex_of(const unsigned char *bytes, unsigned n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s += kHex[bytes[i] >> 4], s += kHex[bytes[i] & 15];
    return s;
}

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
    std::string path;
    int status = 0;
    if (!archive_path(cli, archive_arg, path, status)) return status;
    read_names_as_utf8();
    const sysmgrcmi::ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before {};
    if (!fd.valid() || fstat(fd.get(), &before) != 0)
        return cli.failure("core info: " + path + ": " + strerror(errno));
    if (!S_ISREG(before.st_mode))
        return cli.failure("core info: " + path + ": not a regular file");
    Source src;
    src.fd = fd.get();
    src.size = static_cast<uint64_t>(before.st_size);
    src.digest.reset(EVP_MD_CTX_new());
    src.progress = isatty(STDERR_FILENO) == 1 && src.size >= kProgressFrom;
    Reader a(archive_read_new());
    if (!a || !src.digest ||
        EVP_DigestInit_ex(src.digest.get(), EVP_sha256(), nullptr) != 1)
        return cli.failure("core info: out of memory");
    (void)archive_read_support_filter_gzip(a.get());
    (void)archive_read_support_format_tar(a.get());
    // libarchive's errno for a stream that is not of a format it reads;
    // any other failure of a gzip stream it took is a stream that stops.
    const auto failed_reading = [&]() -> std::string {
        const char *why = archive_error_string(a.get());
        if (src.read_errno != 0) return strerror(src.read_errno);
        if (archive_errno(a.get()) == EILSEQ)
            return why != nullptr ? why : "not a tar.gz archive";
        return "";
    };
    const auto cut_text = [&]() -> std::string {
        const char *why = archive_error_string(a.get());
        return why != nullptr ? why : "cannot be read";
    };
    const bool opened = archive_read_open(a.get(), &src, nullptr, source_read,
                                          nullptr) == ARCHIVE_OK;
    std::string cut;
    if (!opened) {
        if (std::string why = failed_reading(); !why.empty())
            return cli.failure("core info: " + path + ": " + why);
        cut = cut_text();
    }
    Report r{"core info",
             {{"archive", Value::text(path)}},
             {"member", "type", "size", "mode", "modified", "link"},
             {},
             true};
    r.singular = "member";
    r.plural = "members";
    archive_entry *e = nullptr;
    int rc = ARCHIVE_EOF;
    int64_t after_last = 0;
    while (opened && next_header(a.get(), &e, rc)) {
        const char *link = archive_entry_hardlink(e);
        if (link == nullptr) link = archive_entry_symlink(e);
        char mode[16];
        snprintf(mode, sizeof mode, "%04o",
                 static_cast<unsigned>(archive_entry_perm(e)));
        r.rows.push_back(
            {Value::text(name_of(e)), Value::text(type_of(e)),
             Value::number(static_cast<uint64_t>(archive_entry_size(e))),
             Value::text(mode),
             time_value(static_cast<int64_t>(archive_entry_mtime(e))),
             link != nullptr ? Value::text(link) : Value::null()});
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK) {
            rc = ARCHIVE_FATAL;
            break;
        }
        after_last = archive_filter_bytes(a.get(), 0);
    }
    if (opened && rc != ARCHIVE_EOF) {
        // Not a tar stream at all is a failure; a stream that stops is an
        // archive cut short.
        if (std::string why = failed_reading(); !why.empty() && r.rows.empty())
            return cli.failure("core info: " + path + ": " + why);
        cut = src.read_errno != 0 ? strerror(src.read_errno) : cut_text();
    } else if (opened &&
               archive_filter_bytes(a.get(), 0) - after_last < kTarEndBlocks) {
        cut = "no end of the tar stream";
    }
    // The rest of the file (the gzip stream's padding, say) into the digest.
    while (src.read_errno == 0 && src.read_more() > 0) {
    }
    if (src.progress) fputs("\r\033[K", stderr);
    if (src.read_errno != 0 && cut.empty()) cut = strerror(src.read_errno);
    struct stat after {};
    const bool changed = fstat(fd.get(), &after) != 0 ||
                         !same_file_state(before, after) ||
                         src.done != static_cast<uint64_t>(before.st_size);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned md_size = 0;
    (void)EVP_DigestFinal_ex(src.digest.get(), md, &md_size);
    r.fields.push_back({"size", Value::number(src.done)});
    r.fields.push_back({"sha256", Value::text(hex_of(md, md_size))});
    r.fields.push_back({"complete", Value::boolean(!changed && cut.empty())});
    if (changed)
        r.warnings.push_back("core info: " + path +
                             ": incomplete: it changed while it was read "
                             "(still being written?)");
    if (!cut.empty())
        r.warnings.push_back("core info: " + path +
                             ": incomplete: cut short (" + cut + ")");
    return cli.answer(r);
}

// The components of a relative member path ("." dropped); false for an
// absolute path, an empty one or one with "..".
bool components(const std::string &path, std::vector<std::string> &out,
                std::string &why) {
    out.clear();
    if (path.empty()) return why = "empty name", false;
    if (path[0] == '/') return why = "absolute path", false;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string c = path.substr(at, slash - at);
        at = slash + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return why = "'..' in its path", false;
        out.push_back(c);
    }
    if (out.empty()) return why = "names the output folder itself", false;
    return true;
}

std::string joined(const std::vector<std::string> &parts, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? "/" : "") + parts[i];
    return s;
}

// Whether a symbolic link at member path parts, to target, stays inside
// the output folder (resolved as text: each ".." goes up one level).
bool link_stays_inside(const std::vector<std::string> &parts,
                       const std::string &target) {
    if (target.empty() || target[0] == '/') return false;
    long depth = static_cast<long>(parts.size()) - 1;
    size_t at = 0;
    while (at <= target.size()) {
        size_t slash = target.find('/', at);
        if (slash == std::string::npos) slash = target.size();
        std::string c = target.substr(at, slash - at);
        at = slash + 1;
        if (c.empty() || c == ".") continue;
        depth += c == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

struct Plan {
    std::vector<std::string> members;
    uint64_t total = 0;
};

// Reads every header and decides; "" when the archive may be extracted.
std::string check_archive(archive *a, int out_dir, uint64_t max_size,
                          Plan &plan) {
    // Non-folder members, links among them, and the folders members lie in
    // or are.
    std::set<std::string> names, links, folders;
    archive_entry *e = nullptr;
    int rc;
    while (next_header(a, &e, rc)) {
        const std::string name = name_of(e);
        std::vector<std::string> parts;
        std::string why;
        auto refuse = [&](const std::string &what) {
            return "member '" + name + "': " + what;
        };
        if (!components(name, parts, why)) return refuse(why);
        const std::string clean = joined(parts, parts.size());
        // Every folder on the way: no link, no file of the archive and no
        // file already there.
        for (size_t k = 1; k < parts.size(); ++k) {
            const std::string folder = joined(parts, k);
            if (links.count(folder) != 0)
                return refuse("reached through the link " + folder);
            if (names.count(folder) != 0)
                return refuse("its folder '" + folder +
                              "' is a file of the archive");
            struct stat up {};
            if (fstatat(out_dir, folder.c_str(), &up, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                !S_ISDIR(up.st_mode))
                return refuse("its folder '" + folder +
                              "' is an existing file");
            folders.insert(folder);
        }
        const unsigned type = archive_entry_filetype(e);
        const char *hard = archive_entry_hardlink(e);
        if (hard != nullptr) {
            std::vector<std::string> target;
            if (!components(hard, target, why))
                return refuse("hard link that leaves the output folder (" +
                              why + ")");
            for (size_t k = 1; k <= target.size(); ++k)
                if (links.count(joined(target, k)) != 0)
                    return refuse("hard link through the link " +
                                  joined(target, k));
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(e);
            if (target == nullptr || !link_stays_inside(parts, target))
                return refuse(
                    std::string("symbolic link that leaves the output folder "
                                "(to '") +
                    (target != nullptr ? target : "") + "')");
            links.insert(clean);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refuse(std::string("a ") + type_of(e) +
                          " (only files, folders and links are extracted)");
        }
        struct stat st {};
        const bool exists =
            fstatat(out_dir, clean.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (type != AE_IFDIR || hard != nullptr) {
            if (!names.insert(clean).second)
                return refuse("appears twice (would overwrite itself)");
            if (folders.count(clean) != 0)
                return refuse("would overwrite a folder of the archive");
            if (exists) return refuse("would overwrite an existing file");
        } else {
            if (names.count(clean) != 0)
                return refuse("would overwrite a file of the archive");
            if (exists && !S_ISDIR(st.st_mode))
                return refuse("would overwrite an existing file");
            folders.insert(clean);
        }
        const int64_t size = archive_entry_size(e);
        if (size > 0) plan.total += static_cast<uint64_t>(size);
        if (plan.total > max_size)
            return refuse("the archive holds more than the limit of " +
                          std::to_string(max_size) + " bytes (--max-size)");
        plan.members.push_back(clean);
    }
    if (rc != ARCHIVE_EOF)
        return archive_error_string(a) != nullptr ? archive_error_string(a)
                                                  : "cannot be read";
    return "";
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

// The first pass: every header read and checked; "" when the archive may be
// extracted into out_dir, else why not.
std::string refusal_of(const std::string &path, int out_dir,
                       uint64_t max_size) {
    std::string error;
    Reader a = open_archive(path, error);
    if (!a) return error;
    Plan plan;
    std::string refusal = check_archive(a.get(), out_dir, max_size, plan);
    if (!refusal.empty()) return refusal + "; nothing extracted";
    return "";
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

// Writes member e, header and data; "" or what failed.  written counts the
// data of every member so far, which stops at max_size whatever the
// headers said.
std::string copy_member(archive *a, archive *disk, archive_entry *e,
                        uint64_t max_size, uint64_t &written) {
    const std::string name = name_of(e);
    if (archive_write_header(disk, e) != ARCHIVE_OK)
        return name + ": " + archive_error_string(disk);
    const void *block;
    size_t size;
    la_int64_t offset;
    int d;
    while ((d = archive_read_data_block(a, &block, &size, &offset)) ==
           ARCHIVE_OK) {
        written += size;
        if (written > max_size)
            return name + ": more than the limit of " +
                   std::to_string(max_size) + " bytes (--max-size)";
        if (archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK)
            return name + ": " + archive_error_string(disk);
    }
    if (d != ARCHIVE_EOF) return name + ": " + archive_error_string(a);
    if (archive_write_finish_entry(disk) != ARCHIVE_OK)
        return name + ": " + archive_error_string(disk);
    return "";
}

// The second pass: every member of a written through disk, a row each in
// r; "" or what failed.
std::string copy_members(archive *a, archive *disk, uint64_t max_size,
                         Report &r) {
    uint64_t written = 0;
    std::string failed;
    archive_entry *e = nullptr;
    int rc = ARCHIVE_OK;
    while (failed.empty() && next_header(a, &e, rc)) {
        failed = copy_member(a, disk, e, max_size, written);
        r.rows.push_back(
            {Value::text(name_of(e)), Value::text(type_of(e)),
             Value::number(static_cast<uint64_t>(archive_entry_size(e)))});
    }
    if (failed.empty() && rc != ARCHIVE_EOF)
        failed = archive_error_string(a) != nullptr ? archive_error_string(a)
                                                    : "cannot be read";
    if (archive_write_close(disk) != ARCHIVE_OK && failed.empty())
        failed = archive_error_string(disk);
    return failed;
}

int run_extract(const Cli &cli, const ExtractOptions &o) {
    uint64_t max_size = kDefaultMaxSize;
    if (!o.max_size.empty() && !parse_byte_size(o.max_size, max_size))
        return cli.usage_error("core extract: --max-size '" + o.max_size +
                               "' is not a size (BYTES, or with K, M or G)");
    std::string path, error;
    int status = 0;
    if (!archive_path(cli, o.archive, path, status)) return status;
    bool created = false;
    const sysmgrcmi::ScopedFd out = open_output(o.output, created);
    if (!out.valid())
        return cli.failure("core extract: " + o.output + ": " +
                           strerror(errno));
    if (std::string refusal = refusal_of(path, out.get(), max_size);
        !refusal.empty()) {
        // A refused archive leaves nothing behind, the folder made for it
        // neither.
        if (created) (void)rmdir(o.output.c_str());
        return cli.failure("core extract: " + path + ": " + refusal);
    }

    Reader a = open_archive(path, error);
    if (!a) return cli.failure("core extract: " + path + ": " + error);
    Writer disk = disk_writer();
    if (!disk) return cli.failure("core extract: out of memory");
    // Members are written relative to the output folder.
    const sysmgrcmi::ScopedFd here(
        open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!here.valid() || fchdir(out.get()) != 0)
        return cli.failure("core extract: " + o.output + ": " +
                           strerror(errno));
    Report r{
        "core extract",
        {{"archive", Value::text(path)}, {"output", Value::text(o.output)}},
        {"member", "type", "size"},
        {},
        true};
    r.singular = "member";
    r.plural = "members";
    std::string failed = copy_members(a.get(), disk.get(), max_size, r);
    if (fchdir(here.get()) != 0 && failed.empty()) failed = strerror(errno);
    if (!failed.empty())
        return cli.failure("core extract: " + path + ": " + failed);
    return cli.answer(r);
}

}  // namespace

void add_archive_commands(CLI::App &core, Cli &cli, Commands &out) {
    auto info_arg = std::make_shared<std::string>();
    CLI::App *info = core.add_subcommand(
        "info",
        "Lists the members of a core archive (ARCHIVE: a path, or "
        "core://MODULE/PID):\nname, type, size, mode, time and link target.");
    info->add_option("ARCHIVE", *info_arg, "path or core://MODULE/PID")
        ->required();
    out.push_back(
        {info, [&cli, info_arg] { return run_info(cli, *info_arg); }});

    auto o = std::make_shared<ExtractOptions>();
    CLI::App *extract = core.add_subcommand(
        "extract",
        "Extracts a core archive into DIR (created when missing).  Refuses,\n"
        "before writing anything, absolute paths, '..', links that leave DIR "
        "or\nthat other members go through, device nodes, FIFOs and sockets, "
        "members\nthat would overwrite a file, and archives larger than "
        "--max-size.");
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
