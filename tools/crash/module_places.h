// The modules of a core as libdwfl reported them, the frames placed in
// them (module, offset, function, source line), and where each module's
// binary and debug information came from or what could not be found.
#pragma once

#include <elfutils/libdwfl.h>

#include <map>
#include <vector>

#include "core_analysis.h"
#include "symbol_sources.h"

namespace crash {

struct ModuleIndex {
    std::map<const Dwfl_Module *, size_t> index;  // into the modules
    std::vector<Dwfl_Module *> handles;           // by index
};

// Every module of dwfl into modules, with its bounds and build-id.
ModuleIndex list_modules(Dwfl *dwfl, std::vector<Module> &modules);

// Each frame's module, offset, function and line; has_frames[i]: module i
// holds a frame.
void place_frames(Dwfl *dwfl, const ModuleIndex &modules, CoreAnalysis &r,
                  std::vector<bool> &has_frames);

// Each module's sources, and r.missing for the modules that hold frames.
void describe_modules(const SymbolSources &sources, const ModuleIndex &modules,
                      const std::vector<bool> &has_frames, CoreAnalysis &r);

}  // namespace crash
