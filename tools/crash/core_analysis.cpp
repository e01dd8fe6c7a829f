/*
 * Turns a core into a CoreAnalysis with libelf and libdwfl. The order of steps matters: the notes
 * are read and unsafe file names changed before libdwfl reports modules, the module list is
 * settled before threads are unwound, and frames are placed before the signature is taken from
 * them. One deadline is shared by the symbol search and the unwinding. Failures that leave nothing
 * to show set error and return at once, while caps and gaps only mark the result partial.
 * analyse_core_archive() wraps this with taking the core out of its archive.
 */
#include "core_analysis.h"

#include <elfutils/libdwfl.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "core_archive.h"
#include "core_notes.h"
#include "crash_signature.h"
#include "link_map.h"
#include "module_places.h"
#include "symbol_sources.h"
#include "unwinder.h"

namespace crash {
namespace {

using Clock = std::chrono::steady_clock;

struct ElfCloser {
    void operator()(Elf *e) const { (void)elf_end(e); }
};
struct DwflCloser {
    void operator()(Dwfl *d) const { dwfl_end(d); }
};

// Sets the flag and its reason together, so that a partial answer says why.
void mark_partial(CoreAnalysis &r, std::string why) {
    r.partial = true;
    r.partial_reasons.push_back(std::move(why));
}

}  // namespace

CoreAnalysis analyse_core_file(int core_fd, uint64_t core_bytes,
                               const AnalysisOptions &o) {
    CoreAnalysis r;
    r.core_bytes = core_bytes;
    // This changes the environment of the whole process and is not undone: a later call that wants
    // debuginfod finds no servers unless the variable is set again.
    if (!o.debuginfod) (void)unsetenv("DEBUGINFOD_URLS");
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(o.time_limit_ms);
    (void)elf_version(EV_CURRENT);
    // A private mapping: the names of files that must not be opened are
    // changed in it (neuter_unsafe_file_names), never in the file.
    std::unique_ptr<Elf, ElfCloser> core(
        elf_begin(core_fd, ELF_C_READ_MMAP_PRIVATE, nullptr));
    if (!core) {
        r.error = std::string("not an ELF core: ") + elf_errmsg(-1);
        return r;
    }
    CoreNotes notes;
    if (std::string e = read_core_notes(core.get(), o.max_threads, notes);
        !e.empty()) {
        r.error = e;
        return r;
    }
    r.machine = machine_name(notes.machine);
    r.bits = notes.is64 ? 64 : 32;
    r.big_endian = notes.big_endian;
    r.has_file_note = notes.has_file_note;
    // The first thread is read without a check, so read_core_notes() must give at least one when
    // it reports no error.
    r.signal = notes.threads[0].signal;
    // A fault's address, for the signals of a fault the kernel raised
    // (si_code > 0); a sent signal's siginfo holds a sender there.
    const ThreadNote &first = notes.threads[0];
    // These are the Linux numbers of SIGILL, SIGTRAP, SIGBUS, SIGFPE and SIGSEGV. A SIGSEGV sent
    // with kill() has si_code 0 and so gets no fault address.
    const bool fault_signal = first.signal == 4 || first.signal == 5 ||
                              first.signal == 7 || first.signal == 8 ||
                              first.signal == 11;
    r.has_fault_address =
        first.has_siginfo && fault_signal && first.si_code > 0;
    r.fault_address = r.has_fault_address ? first.si_addr : 0;
    if (notes.threads_cut)
        mark_partial(r, "more than " + std::to_string(o.max_threads) +
                            " threads: the rest are not shown");

    // Must come before dwfl_core_file_report(), which takes the names of mapped files from this
    // same image.
    for (const std::string &name : neuter_unsafe_file_names(core.get(), notes))
        r.notes.push_back("the core names " + name +
                          ", which is not a regular file here: not opened");

    SymbolSources sources(o, deadline);
    SymbolSources::InScope in_scope(sources);
    // Declared after core, sources and in_scope, and so ended before them: libdwfl uses the core's
    // Elf while it is attached, and its callbacks need the sources in scope.
    std::unique_ptr<Dwfl, DwflCloser> dwfl(
        dwfl_begin(SymbolSources::callbacks()));
    if (!dwfl) {
        r.error = "cannot start the unwinder: " + dwfl_error();
        return r;
    }
    dwfl_report_begin(dwfl.get());
    const char *exe = o.executable.empty() ? nullptr : o.executable.c_str();
    // The result is a count of modules, and only a negative one is an error. With none, the
    // analysis goes on.
    if (dwfl_core_file_report(dwfl.get(), core.get(), exe) < 0) {
        r.error = "the core's modules cannot be read: " + dwfl_error();
        return r;
    }
    // A core without file notes: its libraries from the target's root.
    if (!notes.has_file_note && !o.executable.empty() && !o.sysroot.empty()) {
        std::string why;
        // Added before dwfl_report_end(), which closes the set of modules. Each path is given to
        // sources so that the library can be shown as found under the root.
        for (const RootLibrary &l : report_root_libraries(
                 dwfl.get(), core.get(), notes, o.executable, o.sysroot, why))
            sources.found_elf(l.module, l.path, "sysroot");
        if (!why.empty())
            r.notes.push_back("the libraries could not be placed: " + why);
    }
    (void)dwfl_report_end(dwfl.get(), nullptr, nullptr);
    // Fills r.modules, whose positions Frame::module and has_frames use; the list must not be
    // reordered after this.
    const ModuleIndex modules = list_modules(dwfl.get(), r.modules);
    if (!notes.has_file_note && o.executable.empty())
        r.notes.push_back(
            "the core names no mapped files (as qemu-user writes them): "
            "give the executable (and the target's root) to place the "
            "program's frames");

    if (dwfl_core_file_attach(dwfl.get(), core.get()) < 0) {
        r.error = "the core's threads cannot be read: " + dwfl_error();
        return r;
    }
    const Unwound u = unwind_threads(dwfl.get(), notes, o, deadline, r.threads);
    // A time limit that leaves some threads is a partial answer; only having none at all is an
    // error.
    if (r.threads.empty()) {
        r.error = "no thread could be unwound";
        return r;
    }
    // The thread that took the signal is the core's first.
    r.threads[0].faulting = true;
    // One flag per module, handed to place_frames() and then to describe_modules(), so the two
    // calls keep this order.
    std::vector<bool> has_frames(r.modules.size(), false);
    place_frames(dwfl.get(), modules, r, has_frames);
    describe_modules(sources, modules, has_frames, r);
    for (const std::string &url : sources.asked())
        if (!url.empty()) r.notes.push_back("asked debuginfod at " + url);

    if (u.timed_out)
        mark_partial(r, "the time limit (" + std::to_string(o.time_limit_ms) +
                            " ms) was reached");
    // Skipped when the notes were already cut, since the same reason was given above.
    if (u.threads_cut && !notes.threads_cut)
        mark_partial(r, "more than " + std::to_string(o.max_threads) +
                            " threads: the rest are not shown");
    // cut and stopped count threads, unplaced counts frames over all threads: two threads cut at
    // the default cap read "2 thread(s) with more than 256 frames".
    size_t cut = 0, stopped = 0, unplaced = 0;
    for (const Thread &t : r.threads) {
        cut += t.frames_cut;
        stopped += !t.stopped.empty();
        for (const Frame &f : t.frames) unplaced += !f.placed;
    }
    if (cut > 0)
        mark_partial(r, std::to_string(cut) + " thread(s) with more than " +
                            std::to_string(o.max_frames) +
                            " frames: the rest are not shown");
    if (stopped > 0)
        mark_partial(r, std::to_string(stopped) +
                            " thread(s) whose unwinding stopped early");
    if (unplaced > 0)
        mark_partial(r, std::to_string(unplaced) +
                            " frame(s) that lie in no module of the core");

    const Thread &faulting = r.threads[0];
    // The indexes are chosen once and given to both keys, so the signature and the symbolic key
    // speak of the same frames.
    r.signature_frames = signature_frames(faulting, r.modules);
    r.signature = signature_of(faulting, r.modules, r.signature_frames);
    r.symbolic_key = symbolic_key_of(faulting, r.signature_frames);
    return r;
}

CoreAnalysis analyse_core_archive(int archive_fd, const AnalysisOptions &o) {
    CoreImage image;
    if (std::string e = read_core_archive(archive_fd, o.max_core_bytes, image);
        !e.empty()) {
        CoreAnalysis r;
        r.error = e;
        return r;
    }
    // image stays alive until the return, because the analysis reads the core through its
    // descriptor.
    CoreAnalysis r = analyse_core_file(image.descriptor(), image.size, o);
    r.member = image.member;
    // A core cut short may fail for that reason alone, so the error also says how much of it was
    // read.
    if (image.cut && !r.error.empty()) {
        r.error += " (the archive is cut short after " +
                   std::to_string(image.size) + " of the core's " +
                   std::to_string(image.declared) +
                   " bytes: " + image.cut_reason + ")";
    } else if (image.cut) {
        r.partial = true;
        // Put first, since later reasons, such as an unwind that stopped early, may follow from
        // the missing bytes.
        r.partial_reasons.insert(
            r.partial_reasons.begin(),
            "the archive is cut short (" + image.cut_reason +
                "): " + std::to_string(image.size) + " of the core's " +
                std::to_string(image.declared) + " bytes were read");
    }
    return r;
}

}  // namespace crash
