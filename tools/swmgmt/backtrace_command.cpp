// core backtrace: a core archive's signal, its threads' frames (the
// faulting thread first) and its crash signature, read by the core reader
// (tools/crash) out of the archive without writing the core to disk.
// Symbols come from a build-id store (--symbols), from debuginfod servers
// when asked (--debuginfod: DEBUGINFOD_URLS; otherwise that variable is
// cleared, so that no server is asked behind the operator's back), and
// from the binaries at the paths the core records.

#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "byte_size.h"
#include "commands.h"
#include "common/safe_text.h"
#include "core_analysis.h"
#include "core_lookup.h"
#include "help_format.h"
#include "toolbox/number.h"
#include "toolbox/ownership.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

using nlohmann::ordered_json;

// A core held in memory while it is read: the default fits beside a
// 32-bit supervisor's other work.
constexpr uint64_t kDefaultMaxSize = uint64_t{256} << 20;
// Used when --max-frames is not given. The option's help text states the same 256, so the two
// change together.
constexpr unsigned kDefaultMaxFrames = 256;

// CLI11 fills these fields during parsing. The two limits stay text so that run_backtrace can
// parse them itself and quote the operator's own words in a usage error; an empty string means the
// option was not given.
struct BacktraceOptions {
    std::vector<std::string> words;  // ARCHIVE, or MODULE PROCESS N
    std::string symbols, executable, sysroot, max_size, max_frames;
    bool debuginfod = false;
};

// Lower case without padding, so 255 gives 0xff. The longest result, 0x and 16 digits, takes 19
// bytes with its terminator and fits the buffer.
std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// What follows the last slash: /usr/lib/libc.so.6 gives libc.so.6, and a name without a slash
// comes back whole.
std::string base_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// f.module is an index into r.modules only when the frame was placed, so placed is tested before
// the lookup. A frame 0x1234 into /lib/libc.so.6 reads libc.so.6+0x1234.
std::string module_text(const crash::CoreAnalysis &r, const crash::Frame &f) {
    if (!f.placed) return "-";
    return base_of(r.modules[f.module].name) + "+" + hex(f.module_offset);
}

// An offset of 0 is left out: main at its first byte reads main, and 0x1c further on main+0x1c.
std::string function_text(const crash::Frame &f) {
    if (f.function.empty()) return "??";
    return f.function_offset == 0 ? f.function
                                  : f.function + "+" + hex(f.function_offset);
}

// The line number means something only with a file, so without one the cell stays empty rather
// than showing a bare number.
std::string source_text(const crash::Frame &f) {
    if (f.file.empty()) return "";
    return base_of(f.file) + ":" + std::to_string(f.line);
}

// Three outcomes: a path with its source in brackets, a source without a path as "in the ..."
// (found, but with no file to name), and neither as "not found".
std::string found_text(const std::string &path, const std::string &source) {
    if (path.empty()) return source.empty() ? "not found" : "in the " + source;
    return path + " (" + source + ")";
}

// signature_frames holds frame indexes of the first thread only, the faulting one. Without the
// thread test, frame 2 of every other thread would be marked whenever frame 2 of the first one is.
bool in_signature(const crash::CoreAnalysis &r, size_t thread, size_t frame) {
    if (thread != 0) return false;
    for (size_t i : r.signature_frames)
        if (i == frame) return true;
    return false;
}

void print_line(const std::string &text) {
    fputs(text.c_str(), stdout);
    fputc('\n', stdout);
}

// Text from the core or the command line goes through table_text before it becomes a cell, so that
// print_table measures the same string that it prints.
std::string cell(const std::string &bytes) {
    return table_text(bytes).text;
}

// Left-aligned columns of display width.
void print_table(const std::vector<std::vector<std::string>> &rows,
                 const std::string &indent) {
    // The first pass finds each column's widest cell. Rows may differ in length: widths grows when
    // a row reaches a column not seen before.
    std::vector<size_t> widths;
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], display_columns(row[c]));
        }
    for (const auto &row : rows) {
        std::string line = indent;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the column's width and two spaces more: a 4-column cell in a 9-column one
            // gets 7. The width is the maximum over the same cells, so the unsigned subtraction
            // cannot wrap. The last cell of a row gets no padding.
            if (c + 1 < row.size())
                line +=
                    std::string(widths[c] - display_columns(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        print_line(line);
    }
}

// Prints the summary, then a table of frames for each thread, then the modules. Each table is
// measured on its own, so a long function name in one thread does not widen the others.
void print_human(const std::string &path, const crash::CoreAnalysis &r,
                 bool legend) {
    std::vector<std::vector<std::string>> head = {
        {"archive", cell(path)},
        {"core", cell(r.member) + ", " + std::to_string(r.core_bytes) +
                     " bytes, " + r.machine + " (" + std::to_string(r.bits) +
                     "-bit, " + (r.big_endian ? "big" : "little") + "-endian)"},
        {"signal",
         crash::signal_name(r.signal) + " (" + std::to_string(r.signal) + ")" +
             (r.has_fault_address ? ", fault address " + hex(r.fault_address)
                                  : "")},
        {"signature", r.signature.empty() ? "-" : r.signature},
        {"symbolic_key", r.symbolic_key.empty() ? "-" : r.symbolic_key},
        {"partial", r.partial ? "yes" : "no"}};
    // Without the legend each row loses its label and only the values remain, in the same order,
    // so a script can tell them apart by position.
    if (!legend)
        for (auto &row : head) row.erase(row.begin());
    print_table(head, "");
    for (size_t t = 0; t < r.threads.size(); ++t) {
        const crash::Thread &th = r.threads[t];
        print_line("");
        print_line("thread " + std::to_string(th.tid) +
                   (th.faulting
                        ? " (faulting, " + crash::signal_name(th.signal) + ")"
                        : ""));
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; i < th.frames.size(); ++i) {
            const crash::Frame &f = th.frames[i];
            // Both markers are two characters wide, so the frame numbers line up whether or not a
            // frame belongs to the signature.
            rows.push_back(
                {(in_signature(r, t, i) ? "*#" : " #") + std::to_string(i),
                 hex(f.pc), cell(function_text(f)), cell(source_text(f)),
                 cell(module_text(r, f))});
        }
        print_table(rows, "  ");
        if (th.frames_cut)
            print_line("  ... more frames not shown (--max-frames)");
        // A thread can have frames and a stop reason together: the frames gathered before the
        // unwinder gave up are kept and shown above it.
        if (!th.stopped.empty())
            print_line("  unwinding stopped: " + cell(th.stopped));
    }
    print_line("");
    std::vector<std::vector<std::string>> modules;
    // The heading is an ordinary first row, so its words count towards the column widths.
    if (legend) modules.push_back({"MODULE", "BUILD_ID", "BINARY", "DEBUG"});
    for (const crash::Module &m : r.modules)
        modules.push_back({cell(m.name), m.build_id.empty() ? "-" : m.build_id,
                           cell(found_text(m.elf_path, m.elf_source)),
                           cell(found_text(m.debug_path, m.debug_source))});
    print_table(modules, "");
    if (legend)
        print_line("\n" + std::to_string(r.threads.size()) +
                   (r.threads.size() == 1 ? " thread" : " threads") +
                   "; * marks the frames of the signature");
}

// Each string is made valid UTF-8 first, because the strict dump in print_json throws on invalid
// bytes.
ordered_json texts(const std::vector<std::string> &list) {
    ordered_json a = ordered_json::array();
    for (const auto &s : list) a.push_back(valid_utf8(s));
    return a;
}

// An empty string stands for "not known" in the analysis and becomes null, so that a reader of the
// JSON need not treat "" as a special case.
ordered_json or_null(const std::string &s) {
    return s.empty() ? ordered_json(nullptr) : ordered_json(valid_utf8(s));
}

// ordered_json keeps keys in the order they are inserted, so the order of the assignments below is
// the order of the output.
void print_json(const std::string &path, const crash::CoreAnalysis &r,
                const std::vector<std::string> &warnings, bool compact) {
    ordered_json d;
    d["command"] = "core backtrace";
    put_json(d, "archive", Value::name(path));
    put_json(d, "member", Value::name(r.member));
    d["core_bytes"] = r.core_bytes;
    d["machine"] = r.machine;
    d["bits"] = r.bits;
    d["big_endian"] = r.big_endian;
    d["signal"] = r.signal;
    d["signal_name"] = crash::signal_name(r.signal);
    // The separate flag matters because 0 is a real fault address, that of a null pointer access:
    // it is written as 0, and null means that there is none.
    d["fault_address"] =
        r.has_fault_address ? ordered_json(r.fault_address) : nullptr;
    d["signature"] = or_null(r.signature);
    d["symbolic_key"] = or_null(r.symbolic_key);
    d["partial"] = r.partial;
    d["partial_reasons"] = texts(r.partial_reasons);
    // One row per frame, the faulting thread's first.
    ordered_json rows = ordered_json::array();
    for (size_t t = 0; t < r.threads.size(); ++t)
        for (size_t i = 0; i < r.threads[t].frames.size(); ++i) {
            // Rows are flat, so each one carries its tid and frame number; the tid ties it to its
            // entry in "threads".
            const crash::Frame &f = r.threads[t].frames[i];
            ordered_json row;
            row["tid"] = r.threads[t].tid;
            row["frame"] = i;
            // Addresses and offsets are plain JSON numbers here, unlike the hexadecimal text of
            // the human output.
            row["pc"] = f.pc;
            row["module"] =
                f.placed ? or_null(r.modules[f.module].name) : nullptr;
            row["offset"] = f.placed ? ordered_json(f.module_offset) : nullptr;
            row["build_id"] =
                f.placed ? or_null(r.modules[f.module].build_id) : nullptr;
            row["function"] = or_null(f.function);
            // Null without a function, so that 0 can only mean the function's first byte.
            row["function_offset"] = f.function.empty()
                                         ? ordered_json(nullptr)
                                         : ordered_json(f.function_offset);
            row["file"] = or_null(f.file);
            row["line"] =
                f.file.empty() ? ordered_json(nullptr) : ordered_json(f.line);
            row["in_signature"] = in_signature(r, t, i);
            rows.push_back(row);
        }
    d["rows"] = rows;
    // Counts frames over all the threads, not threads.
    d["count"] = rows.size();
    ordered_json threads = ordered_json::array();
    // nlohmann turns a braced list whose elements are all pairs starting with a string into an
    // object, so each push adds one object. "frames" is only the number of frames; the frames
    // themselves are in "rows".
    for (const crash::Thread &t : r.threads)
        threads.push_back({{"tid", t.tid},
                           {"signal", t.signal},
                           {"faulting", t.faulting},
                           {"frames", t.frames.size()},
                           {"frames_cut", t.frames_cut},
                           {"stopped", or_null(t.stopped)}});
    d["threads"] = threads;
    ordered_json modules = ordered_json::array();
    for (const crash::Module &m : r.modules)
        modules.push_back({{"name", valid_utf8(m.name)},
                           {"build_id", or_null(m.build_id)},
                           {"start", m.start},
                           {"end", m.end},
                           {"binary", or_null(m.elf_path)},
                           {"binary_source", or_null(m.elf_source)},
                           {"debug", or_null(m.debug_path)},
                           {"debug_source", or_null(m.debug_source)}});
    d["modules"] = modules;
    d["missing"] = texts(r.missing);
    d["notes"] = texts(r.notes);
    d["warnings"] = texts(warnings);
    // An indent of -1 gives a single line, 2 an indented document. The false leaves non-ASCII
    // characters unescaped.
    const std::string text = d.dump(compact ? -1 : 2, ' ', false,
                                    ordered_json::error_handler_t::strict);
    print_line(text);
}

// Checks the options before the archive is looked up or opened, so a mistyped option is reported
// as a usage error first. After that, a core that cannot be analysed ends in a failure, while one
// read in part is still printed and changes only the warnings and the exit code.
int run_backtrace(const Cli &cli, const BacktraceOptions &o) {
    // The parser accepts one to three words, so two words get this far and are refused here.
    if (o.words.size() != 1 && o.words.size() != 3)
        return cli.usage_error(
            "core backtrace: expected ARCHIVE or MODULE PROCESS N");
    // Fields not set below, max_threads among them, keep the values AnalysisOptions gives them.
    crash::AnalysisOptions a;
    a.max_core_bytes = kDefaultMaxSize;
    if (!o.max_size.empty() && !parse_byte_size(o.max_size, a.max_core_bytes))
        return cli.usage_error("core backtrace: --max-size '" + o.max_size +
                               "' is not a size (BYTES, or with K, M or G)");
    a.max_frames = kDefaultMaxFrames;
    if (!o.max_frames.empty()) {
        uint32_t n = 0;
        // 0 is refused because the unwinder tests the cap before it takes a frame: every thread
        // would come out empty and marked as cut.
        if (!sysmgrcmi::parse_u32(o.max_frames, n) || n == 0)
            return cli.usage_error("core backtrace: --max-frames '" +
                                   o.max_frames + "' is not a number from 1");
        a.max_frames = n;
    }
    a.symbols_dir = o.symbols;
    a.executable = o.executable;
    a.sysroot = o.sysroot;
    a.debuginfod = o.debuginfod;
    // Checked up front, so that a wrong folder is an error rather than a backtrace that merely
    // lacks symbols. stat follows links, so a link to a folder is accepted.
    if (!o.symbols.empty()) {
        struct stat st {};
        if (stat(o.symbols.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return cli.usage_error("core backtrace: --symbols '" + o.symbols +
                                   "' is not a folder");
    }
    std::vector<std::string> warnings;
    if (o.debuginfod) {
        const char *urls = getenv("DEBUGINFOD_URLS");
        // An empty variable counts as unset. This is only a warning: the backtrace goes on with
        // the other sources of symbols.
        if (urls == nullptr || *urls == '\0')
            warnings.push_back(
                "core backtrace: --debuginfod, but "
                "DEBUGINFOD_URLS names no server");
    }
    std::string path;
    if (const int found = archive_named(cli, o.words, path); found != kExitOk)
        return found;
    // O_NONBLOCK: a FIFO named like an archive is refused, never waited on.
    const sysmgrcmi::ScopedFd fd(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return cli.failure("core backtrace: " + path + ": " + strerror(errno));
    crash::CoreAnalysis r = crash::analyse_core_archive(fd.get(), a);
    // An error means there is no analysis to print; partial_reasons, handled next, describe a
    // result that is still worth showing.
    if (!r.error.empty())
        return cli.failure("core backtrace: " + path + ": " + r.error);
    // The reasons join the warnings made earlier, so they are both reported as warnings and listed
    // under "warnings" in the JSON.
    for (const auto &why : r.partial_reasons)
        warnings.push_back("core backtrace: " + path + ": partial: " + why);
    // With quiet set the analysis still runs in full, and the exit code below carries the result.
    if (!cli.quiet) {
        for (const auto &what : r.missing)
            cli.note("core backtrace: not found: " + what);
        for (const auto &note : r.notes) cli.note("core backtrace: " + note);
        for (const auto &w : warnings) cli.warning(w);
        if (cli.json)
            print_json(path, r, warnings, cli.json_short);
        else
            print_human(path, r, cli.legend);
    }
    return r.partial ? kExitPartial : kExitOk;
}

}  // namespace

// The parser writes into the options after this function has returned, so they live in a
// shared_ptr that the command's lambda holds a copy of. cli is captured by reference and has to
// outlive the commands in out.
void add_backtrace_command(CLI::App &core, Cli &cli, Commands &out) {
    auto o = std::make_shared<BacktraceOptions>();
    CLI::App *bt = core.add_subcommand(
        "backtrace",
        "Prints the signal, the threads' frames and the crash signature of a "
        "core.\n"
        "Reads the core of a core archive (ARCHIVE: a path or "
        "core://MODULE/PID,\nor MODULE PROCESS N as core takes them) and "
        "prints its signal, every\nthread's frames (the faulting thread "
        "first: function, source line, module\nand offset) and its crash "
        "signature.  No debuginfod server is asked\nunless --debuginfod is "
        "given.");
    set_usage(*bt, "[OPTIONS] ARCHIVE | MODULE PROCESS N");
    // One positional takes both forms, an archive or three words; run_backtrace tells them apart
    // by their number.
    bt->add_option("ARCHIVE", o->words,
                   "path or core://MODULE/PID, or MODULE PROCESS N")
        ->expected(1, 3)
        ->required();
    bt->add_option("--symbols", o->symbols,
                   "a build-id store (.build-id/xx/rest.debug)")
        ->type_name("DIR");
    bt->add_flag("--debuginfod", o->debuginfod,
                 "ask the debuginfod servers DEBUGINFOD_URLS names");
    bt->add_option("--executable", o->executable,
                   "the program that dumped, for a core without file notes "
                   "(qemu-user's)")
        ->type_name("FILE");
    bt->add_option("--sysroot", o->sysroot,
                   "the target's root, where the core's library paths are "
                   "looked up first")
        ->type_name("DIR");
    bt->add_option("--max-size", o->max_size,
                   "at most this many bytes of core, held in memory "
                   "(default 256M; K, M and G suffixes)")
        ->type_name("BYTES");
    bt->add_option("--max-frames", o->max_frames,
                   "at most this many frames per thread (default 256)")
        ->type_name("NUMBER");
    // Nothing runs here: the lambda is stored beside its subcommand, and reads the options when it
    // is called.
    out.push_back({bt, [&cli, o] { return run_backtrace(cli, *o); }});
}

}  // namespace swmgmt
