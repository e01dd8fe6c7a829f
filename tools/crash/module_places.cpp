/*
 * Three steps over one analysis, run in this order. list_modules copies what libdwfl reported into
 * a list and remembers each module's position under its libdwfl handle. place_frames uses that
 * index to turn a frame's address into a module, an offset and, where known, a function and a
 * source line, and marks the modules that hold a frame. describe_modules then asks for files of
 * the marked modules and lists what was not found. The steps share positions, so r.modules must be
 * the list the first step filled, in the same order.
 */
#include "module_places.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace crash {
namespace {

// A function's name as people read it (C++ names demangled).
std::string readable(const char *name) {
    if (name == nullptr) return "";
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. A plain C name
    // such as main does not demangle, leaves status non-zero and is returned as it is.
    std::unique_ptr<char, void (*)(void *)> d(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), free);
    return status == 0 && d ? d.get() : name;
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
    // Both bounds begin at start, so they are defined even if the call below sets neither.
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
    // The index entry above took size() before this push, so it is the position the module gets
    // here.
    l->modules->push_back(m);
    l->handles->push_back(mod);
    return DWARF_CB_OK;
}

}  // namespace

// modules should come in empty: the index counts from its size while handles starts at 0, and
// describe_modules pairs handles[i] with r.modules[i].
ModuleIndex list_modules(Dwfl *dwfl, std::vector<Module> &modules) {
    ModuleIndex out;
    ModuleList list{&modules, &out.index, &out.handles};
    (void)dwfl_getmodules(dwfl, on_module, &list, 0);
    return out;
}

// Each frame's module, offset, function and line.
void place_frames(Dwfl *dwfl, const ModuleIndex &modules, CoreAnalysis &r,
                  std::vector<bool> &has_frames) {
    const auto &index = modules.index;
    for (Thread &t : r.threads)
        for (Frame &f : t.frames) {
            // A return address is looked up one byte back, in its call.
            const Dwarf_Addr at = f.activation || f.pc == 0 ? f.pc : f.pc - 1;
            Dwfl_Module *mod = dwfl_addrmodule(dwfl, at);
            auto it = index.find(mod);
            // A frame outside the listed modules is left as it came, not marked as placed.
            if (mod == nullptr || it == index.end()) continue;
            f.placed = true;
            f.module = it->second;
            // Measured from the address looked up: return address 0x5011 in a module starting at
            // 0x4000 gives 0x1010.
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
void describe_modules(const SymbolSources &sources, const ModuleIndex &modules,
                      const std::vector<bool> &has_frames, CoreAnalysis &r) {
    const auto &handles = modules.handles;
    for (size_t i = 0; i < handles.size(); ++i) {
        Module &m = r.modules[i];
        Dwfl_Module *mod = handles[i];
        Dwarf_Addr bias = 0;
        // Asking for the file can make libdwfl run the search callbacks, which may query
        // debuginfod servers, so modules without frames are not asked for. This comes before
        // dwfl_module_info and sources.found, which report the outcome.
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
                // Without a separate debug file the information was in the binary itself, so its
                // path stands for both.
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

}  // namespace crash
