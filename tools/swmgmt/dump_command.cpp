// core dump: the core of a core archive (its member core.<pid>, by the rule
// of toolbox/core_member.h) written out as it is, to standard output or to
// a new FILE, streamed out of the archive (zlib for the gzip stream and its
// trailer, libarchive's tar reader): never held whole, never more than
// --max-size.  The archive is opened as core info opens it (a regular file
// only, one descriptor for every reading of it); a core is never written to
// a terminal, nor to the archive it is read from, and FILE is made new,
// never over a file or through a link.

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
#include <memory>
#include <string>
#include <vector>

#include "archive_stream.h"
#include "byte_size.h"
#include "commands.h"
#include "common/core_member_choice.h"
#include "common/events/regular_file.h"
#include "core_lookup.h"
#include "help_format.h"
#include "toolbox/ownership.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

// As core extract's member data.
constexpr uint64_t kDefaultMaxSize = uint64_t{1} << 30;  // 1 GiB

struct DumpOptions {
    std::vector<std::string> words;  // ARCHIVE, or MODULE PROCESS N
    std::string output, max_size;
};

// Where the core goes: a descriptor, the bytes written so far, and the
// first write error (errno).
struct Sink {
    int fd;
    uint64_t written = 0;
    int error = 0;

    bool write_all(const void *data, size_t size) {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = write(fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            size -= static_cast<size_t>(n);
            written += static_cast<uint64_t>(n);
        }
        return true;
    }
    // A sparse member's hole, as the zeros the file holds there.
    bool zeros(uint64_t n) {
        static const char kZeros[1 << 16] = {};
        while (n > 0) {
            const size_t chunk =
                static_cast<size_t>(std::min<uint64_t>(n, sizeof kZeros));
            if (!write_all(kZeros, chunk)) return false;
            n -= chunk;
        }
        return true;
    }
};

// How a reading of the archive ended.
struct Copied {
    bool found = false;        // a member of the rank asked for
    bool found_lower = false;  // one of a lower rank was seen
    std::string member;
    uint64_t declared = 0;
    std::string refusal;     // nothing written, or a failure: why
    std::string incomplete;  // the archive is cut or damaged: why
};

// One reading of the archive from the descriptor's place: the first regular
// member of rank `wanted` copied into sink.
Copied copy_core(int fd, int wanted, uint64_t max_size, Sink &sink) {
    Copied c;
    TarGzStream stream(fd);
    archive *a = stream.reader();
    if (a == nullptr) {
        // Nothing a tar reader takes: no gzip stream, a whole one that
        // holds no tar stream, or one cut or damaged before its first block.
        stream.finish();
        c.refusal =
            stream.incomplete().empty() ? kNotTarGz : stream.incomplete();
        return c;
    }
    archive_entry *e = nullptr;
    int rc;
    bool any = false;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK ||
           rc == ARCHIVE_WARN) {
        any = true;
        const front_end::MemberChoice choice =
            front_end::choose_core_member(e, wanted);
        if (choice == front_end::MemberChoice::kPass) continue;
        if (choice == front_end::MemberChoice::kLower) {
            c.found_lower = true;
            continue;
        }
        const char *name = archive_entry_pathname(e);
        c.found = true;
        c.member = name;
        const int64_t declared = archive_entry_size(e);
        c.declared = declared > 0 ? static_cast<uint64_t>(declared) : 0;
        if (c.declared > max_size) {
            c.refusal = c.member + " is " + std::to_string(c.declared) +
                        " bytes, more than the limit of " +
                        std::to_string(max_size) + " bytes (--max-size)";
            return c;
        }
        const void *block;
        size_t size;
        la_int64_t offset;
        int d;
        while ((d = archive_read_data_block(a, &block, &size, &offset)) ==
               ARCHIVE_OK) {
            // The limit holds whatever the header said.
            if (offset < 0 || static_cast<uint64_t>(offset) < sink.written ||
                static_cast<uint64_t>(offset) > max_size ||
                size > max_size - static_cast<uint64_t>(offset)) {
                c.refusal = c.member + " holds more than the limit of " +
                            std::to_string(max_size) + " bytes (--max-size)";
                return c;
            }
            if (!sink.zeros(static_cast<uint64_t>(offset) - sink.written) ||
                !sink.write_all(block, size))
                return c;
        }
        if (d != ARCHIVE_EOF) {
            const char *why = archive_error_string(a);
            c.incomplete = "incomplete: cut short (" +
                           std::string(why != nullptr ? why : "it stops") + ")";
        } else if (sink.written < c.declared) {
            // A sparse member's last hole.
            (void)sink.zeros(c.declared - sink.written);
        }
        if (sink.error != 0) return c;
        // The rest of the gzip stream, so that a damaged trailer is told.
        stream.finish();
        if (c.incomplete.empty()) c.incomplete = stream.incomplete();
        return c;
    }
    stream.finish();
    if (stream.gzip() == TarGzStream::Gzip::kNotGzip ||
        (!any && rc != ARCHIVE_EOF && stream.incomplete().empty()))
        c.refusal = kNotTarGz;
    else if (rc != ARCHIVE_EOF || !stream.incomplete().empty())
        c.refusal = "no core in the archive: " + (stream.incomplete().empty()
                                                      ? std::string("it stops")
                                                      : stream.incomplete());
    return c;
}

// FILE, when this made it and it is still the file at that path, removed.
void remove_made(const std::string &path, int fd) {
    struct stat now {
    }, made{};
    if (lstat(path.c_str(), &now) == 0 && fstat(fd, &made) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        (void)unlink(path.c_str());
}

int run_dump(const Cli &cli, const DumpOptions &o) {
    uint64_t max_size = kDefaultMaxSize;
    if (!o.max_size.empty() && !parse_byte_size(o.max_size, max_size))
        return cli.usage_error("core dump: --max-size '" + o.max_size +
                               "' is not a size (BYTES, or with K, M or G)");
    const bool to_stdout = o.output.empty();
    struct stat out_st {};
    if (to_stdout) {
        if (cli.json)
            return cli.usage_error(
                "core dump: --json needs -o FILE (standard output carries "
                "the core)");
        // Standard output closed by the caller: the archive, opened next,
        // could take its number.  Told by the final flush, as for every
        // command ("cannot write the answer").
        if (fstat(STDOUT_FILENO, &out_st) != 0) return kExitOutput;
        if (isatty(STDOUT_FILENO) == 1)
            return cli.usage_error(
                "core dump: standard output is a terminal: no core is "
                "written there (give -o FILE, or redirect it)");
    }
    std::string path, error;
    if (const int found = archive_named(cli, o.words, path); found != kExitOk)
        return found;
    (void)setlocale(LC_CTYPE, "C.UTF-8");  // member names as core info reads
    struct stat st {};
    const sysmgrcmi::ScopedFd in(open_regular_file(path, st, error));
    if (!in.valid()) return cli.failure("core dump: " + path + ": " + error);
    if (to_stdout && S_ISREG(out_st.st_mode) && out_st.st_dev == st.st_dev &&
        out_st.st_ino == st.st_ino)
        return cli.failure("core dump: " + path +
                           ": standard output is the archive itself");
    const sysmgrcmi::ScopedFd made(
        to_stdout
            ? -1
            : open(o.output.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to_stdout && !made.valid())
        return cli.failure("core dump: " + o.output + ": " + strerror(errno));
    Sink sink{to_stdout ? STDOUT_FILENO : made.get()};
    Copied c = copy_core(in.get(), 2, max_size, sink);
    // No core.<pid>: the first core or core.<anything> instead, from the
    // same open file read again from its start.
    if (c.refusal.empty() && !c.found && c.found_lower) {
        if (lseek(in.get(), 0, SEEK_SET) != 0)
            c.refusal = strerror(errno);
        else
            c = copy_core(in.get(), 1, max_size, sink);
    }
    if (c.refusal.empty() && sink.error == 0 && !c.found)
        c.refusal = "no core in the archive (no member core.PID)";
    if (sink.error != 0 && to_stdout) {
        fprintf(stderr, "swmgmt: core dump: cannot write the core: %s\n",
                strerror(sink.error));
        return kExitOutput;
    }
    if (sink.error != 0) c.refusal = o.output + ": " + strerror(sink.error);
    if (!c.refusal.empty()) {
        if (!to_stdout) remove_made(o.output, made.get());
        return cli.failure(
            "core dump: " + path + ": " + c.refusal +
            (to_stdout && sink.written > 0
                 ? "; " + std::to_string(sink.written) + " bytes were written"
                 : std::string()));
    }
    Report r{"core dump",
             {{"archive", Value::name(path)},
              {"member", Value::name(c.member)},
              {"size", Value::bytes(sink.written)},
              {"output", to_stdout ? Value::null() : Value::name(o.output)}}};
    if (!c.incomplete.empty())
        r.warnings.push_back("core dump: " + path + ": " + c.incomplete + ": " +
                             std::to_string(sink.written) + " of " +
                             std::to_string(c.declared) + " bytes of " +
                             c.member + " written");
    if (to_stdout) {
        // Standard output holds the core: the warnings alone, on stderr.
        for (const std::string &w : r.warnings) cli.warning(w);
        return r.warnings.empty() ? kExitOk : kExitPartial;
    }
    return cli.answer(r);
}

}  // namespace

void add_dump_command(CLI::App &core, Cli &cli, Commands &out) {
    auto o = std::make_shared<DumpOptions>();
    CLI::App *dump = core.add_subcommand(
        "dump",
        "Writes the core of a core archive as it is, to FILE or standard "
        "output.\n"
        "ARCHIVE is a path or core://MODULE/PID, or MODULE PROCESS N as core\n"
        "takes them; the core is its member core.PID (else core or core.*).\n"
        "Standard output is never a terminal; FILE is created, never over a\n"
        "file nor through a link, readable by its owner alone (a core holds\n"
        "the process's memory).");
    set_usage(*dump, "[OPTIONS] ARCHIVE | MODULE PROCESS N");
    dump->add_option("ARCHIVE", o->words,
                     "path or core://MODULE/PID, or MODULE PROCESS N")
        ->expected(1, 3)
        ->required();
    dump->add_option("-o,--output", o->output, "write the core to FILE")
        ->type_name("FILE");
    dump->add_option("--max-size", o->max_size,
                     "at most this many bytes of core (default 1G; K, M and "
                     "G suffixes)")
        ->type_name("BYTES");
    out.push_back({dump, [&cli, o] { return run_dump(cli, *o); }});
}

}  // namespace swmgmt
