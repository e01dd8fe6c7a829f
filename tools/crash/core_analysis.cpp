#include "core_analysis.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

#include "core_archive.h"
#include "core_notes.h"
#include "crash_signature.h"
#include "link_map.h"
#include "symbol_sources.h"

namespace crash {
namespace {

using Clock = std::chrono::steady_clock;

struct ElfCloser {
    void operator()(Elf *e) const { (void)elf_end(e); }
};
struct DwflCloser {
    void operator()(Dwfl *d) const { dwfl_end(d); }
};

std::string dwfl_error() {
    const char *m = dwfl_errmsg(-1);
    return m != nullptr ? m : "unknown error";
}

// A function's name as people read it (C++ names demangled).
std::string readable(const char *name) {
    if (name == nullptr) return "";
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> d(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), free);
    return status == 0 && d ? d.get() : name;
}

struct Unwinding {
    const AnalysisOptions &o;
    Clock::time_point deadline;
    const CoreNotes &notes;
    CoreAnalysis &r;
    bool timed_out = false;
    bool threads_cut = false;
    Thread *thread = nullptr;
};

int on_frame(Dwfl_Frame *frame, void *arg) {
    auto *u = static_cast<Unwinding *>(arg);
    Thread &t = *u->thread;
    if (t.frames.size() >= u->o.max_frames) {
        t.frames_cut = true;
        return DWARF_CB_ABORT;
    }
    // The clock is read every 256 frames: a frame costs far less.
    if (t.frames.size() % 256 == 255 && Clock::now() > u->deadline) {
        u->timed_out = true;
        return DWARF_CB_ABORT;
    }
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation)) {
        t.stopped = dwfl_error();
        return DWARF_CB_ABORT;
    }
    Frame f;
    f.pc = pc;
    f.activation = activation;
    t.frames.push_back(f);
    return DWARF_CB_OK;
}

// Threads past a cap or the time limit are passed over, not aborted at:
// libdwfl (0.188) leaks the walk's state when its thread callback aborts.
int on_thread(Dwfl_Thread *thread, void *arg) {
    auto *u = static_cast<Unwinding *>(arg);
    if (u->timed_out) return DWARF_CB_OK;
    if (u->r.threads.size() >= u->o.max_threads) {
        u->threads_cut = true;
        return DWARF_CB_OK;
    }
    if (Clock::now() > u->deadline) {
        u->timed_out = true;
        return DWARF_CB_OK;
    }
    u->r.threads.emplace_back();
    Thread &t = u->r.threads.back();
    t.tid = static_cast<int32_t>(dwfl_thread_tid(thread));
    for (const ThreadNote &n : u->notes.threads)
        if (n.tid == t.tid) {
            t.signal = n.signal;
            break;
        }
    u->thread = &t;
    const int rc = dwfl_thread_getframes(thread, on_frame, u);
    if (rc == -1 && t.stopped.empty()) {
        // The unwinder's own end: no further frame could be had.
        t.stopped = dwfl_error();
    }
    u->thread = nullptr;
    return DWARF_CB_OK;
}

struct ModuleList {
    std::vector<Module> *modules;
    std::map<const Dwfl_Module *, size_t> *index;
    std::vector<Dwfl_Module *> *handles;
};

int on_module(Dwfl_Module *mod, void **, const char *name, Dwarf_Addr start,
              void *arg) {
    auto *l = static_cast<ModuleList *>(arg);
    Module m;
    m.name = name != nullptr ? name : "";
    Dwarf_Addr low = start, high = start;
    (void)dwfl_module_info(mod, nullptr, &low, &high, nullptr, nullptr, nullptr,
                           nullptr);
    m.start = low;
    m.end = high;
    const unsigned char *bits = nullptr;
    GElf_Addr vaddr = 0;
    const int n = dwfl_module_build_id(mod, &bits, &vaddr);
    if (n > 0) m.build_id = hex_of(bits, static_cast<size_t>(n));
    (*l->index)[mod] = l->modules->size();
    l->modules->push_back(m);
    l->handles->push_back(mod);
    return DWARF_CB_OK;
}

void mark_partial(CoreAnalysis &r, std::string why) {
    r.partial = true;
    r.partial_reasons.push_back(std::move(why));
}

// Each frame's module, offset, function and line.
void place_frames(Dwfl *dwfl, CoreAnalysis &r,
                  const std::map<const Dwfl_Module *, size_t> &index,
                  std::vector<bool> &has_frames) {
    for (Thread &t : r.threads)
        for (Frame &f : t.frames) {
            // A return address is looked up one byte back, in its call.
            const Dwarf_Addr at = f.activation || f.pc == 0 ? f.pc : f.pc - 1;
            Dwfl_Module *mod = dwfl_addrmodule(dwfl, at);
            auto it = index.find(mod);
            if (mod == nullptr || it == index.end()) continue;
            f.placed = true;
            f.module = it->second;
            f.module_offset = at - r.modules[f.module].start;
            has_frames[f.module] = true;
            GElf_Off off = 0;
            GElf_Sym sym;
            const char *name = dwfl_module_addrinfo(mod, at, &off, &sym,
                                                    nullptr, nullptr, nullptr);
            if (name != nullptr) {
                f.function = readable(name);
                f.function_offset = off;
            }
            if (Dwfl_Line *line = dwfl_module_getsrc(mod, at)) {
                int l = 0;
                const char *file =
                    dwfl_lineinfo(line, nullptr, &l, nullptr, nullptr, nullptr);
                if (file != nullptr) {
                    f.file = file;
                    f.line = l;
                }
            }
        }
}

// Where each module's binary and debug information came from, and what
// could not be found for a module that holds frames.
void describe_modules(const SymbolSources &sources,
                      const std::vector<Dwfl_Module *> &handles,
                      const std::vector<bool> &has_frames, CoreAnalysis &r) {
    for (size_t i = 0; i < handles.size(); ++i) {
        Module &m = r.modules[i];
        Dwfl_Module *mod = handles[i];
        Dwarf_Addr bias = 0;
        const bool has_elf =
            has_frames[i] ? dwfl_module_getelf(mod, &bias) != nullptr : false;
        const bool has_dwarf =
            has_frames[i] ? dwfl_module_getdwarf(mod, &bias) != nullptr : false;
        const char *main_file = nullptr, *debug_file = nullptr;
        (void)dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &main_file, &debug_file);
        const SymbolSources::Found *found = sources.found(mod);
        if (main_file != nullptr) {
            m.elf_path = main_file;
            m.elf_source = found != nullptr && !found->elf_source.empty()
                               ? found->elf_source
                               : "recorded path";
        } else if (has_elf) {
            // Read from the core's own memory image (its segments were
            // dumped whole): no file was needed.
            m.elf_source = "core";
        }
        if (has_dwarf) {
            if (found != nullptr && !found->debug_source.empty()) {
                m.debug_path = found->debug_path;
                m.debug_source = found->debug_source;
            } else {
                m.debug_path = debug_file != nullptr ? debug_file : m.elf_path;
                m.debug_source = m.elf_source;
            }
        }
        if (!has_frames[i]) continue;
        const std::string which =
            m.name + (m.build_id.empty() ? " (no build-id in the core)"
                                         : " (build-id " + m.build_id + ")");
        if (!has_elf)
            r.missing.push_back("the binary of " + which);
        else if (!has_dwarf)
            r.missing.push_back("debug information of " + which);
    }
}

}  // namespace

CoreAnalysis analyse_core_file(int core_fd, uint64_t core_bytes,
                               const AnalysisOptions &o) {
    CoreAnalysis r;
    r.core_bytes = core_bytes;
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
    r.signal = notes.threads[0].signal;
    // A fault's address, for the signals of a fault the kernel raised
    // (si_code > 0); a sent signal's siginfo holds a sender there.
    const ThreadNote &first = notes.threads[0];
    const bool fault_signal = first.signal == 4 || first.signal == 5 ||
                              first.signal == 7 || first.signal == 8 ||
                              first.signal == 11;
    r.has_fault_address =
        first.has_siginfo && fault_signal && first.si_code > 0;
    r.fault_address = r.has_fault_address ? first.si_addr : 0;
    if (notes.threads_cut)
        mark_partial(r, "more than " + std::to_string(o.max_threads) +
                            " threads: the rest are not shown");

    for (const std::string &name : neuter_unsafe_file_names(core.get(), notes))
        r.notes.push_back("the core names " + name +
                          ", which is not a regular file here: not opened");

    SymbolSources sources(o, deadline);
    SymbolSources::InScope in_scope(sources);
    std::unique_ptr<Dwfl, DwflCloser> dwfl(
        dwfl_begin(SymbolSources::callbacks()));
    if (!dwfl) {
        r.error = "cannot start the unwinder: " + dwfl_error();
        return r;
    }
    dwfl_report_begin(dwfl.get());
    const char *exe = o.executable.empty() ? nullptr : o.executable.c_str();
    if (dwfl_core_file_report(dwfl.get(), core.get(), exe) < 0) {
        r.error = "the core's modules cannot be read: " + dwfl_error();
        return r;
    }
    // A core without file notes: its libraries from the target's root.
    if (!notes.has_file_note && !o.executable.empty() && !o.sysroot.empty()) {
        std::string why;
        for (const RootLibrary &l : report_root_libraries(
                 dwfl.get(), core.get(), notes, o.executable, o.sysroot, why))
            sources.found_elf(l.module, l.path, "sysroot");
        if (!why.empty())
            r.notes.push_back("the libraries could not be placed: " + why);
    }
    (void)dwfl_report_end(dwfl.get(), nullptr, nullptr);
    std::map<const Dwfl_Module *, size_t> index;
    std::vector<Dwfl_Module *> handles;
    ModuleList list{&r.modules, &index, &handles};
    (void)dwfl_getmodules(dwfl.get(), on_module, &list, 0);
    if (!notes.has_file_note && o.executable.empty())
        r.notes.push_back(
            "the core names no mapped files (as qemu-user writes them): "
            "give the executable (and the target's root) to place the "
            "program's frames");

    if (dwfl_core_file_attach(dwfl.get(), core.get()) < 0) {
        r.error = "the core's threads cannot be read: " + dwfl_error();
        return r;
    }
    Unwinding u{o, deadline, notes, r};
    (void)dwfl_getthreads(dwfl.get(), on_thread, &u);
    if (r.threads.empty()) {
        r.error = "no thread could be unwound";
        return r;
    }
    // The thread that took the signal is the core's first.
    r.threads[0].faulting = true;
    std::vector<bool> has_frames(r.modules.size(), false);
    place_frames(dwfl.get(), r, index, has_frames);
    describe_modules(sources, handles, has_frames, r);
    for (const std::string &url : sources.asked())
        if (!url.empty()) r.notes.push_back("asked debuginfod at " + url);

    if (u.timed_out)
        mark_partial(r, "the time limit (" + std::to_string(o.time_limit_ms) +
                            " ms) was reached");
    if (u.threads_cut && !notes.threads_cut)
        mark_partial(r, "more than " + std::to_string(o.max_threads) +
                            " threads: the rest are not shown");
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
    CoreAnalysis r = analyse_core_file(image.descriptor(), image.size, o);
    r.member = image.member;
    if (image.cut && !r.error.empty()) {
        r.error += " (the archive is cut short after " +
                   std::to_string(image.size) + " of the core's " +
                   std::to_string(image.declared) +
                   " bytes: " + image.cut_reason + ")";
    } else if (image.cut) {
        r.partial = true;
        r.partial_reasons.insert(
            r.partial_reasons.begin(),
            "the archive is cut short (" + image.cut_reason +
                "): " + std::to_string(image.size) + " of the core's " +
                std::to_string(image.declared) + " bytes were read");
    }
    return r;
}

}  // namespace crash
