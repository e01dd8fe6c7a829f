// The shared libraries of a core that names no mapped files (qemu-user's),
// read from the dynamic loader's list in the core's memory (r_debug, as
// DT_DEBUG of the executable points to it) and reported from the target's
// root: libdwfl would look their recorded paths up on this host, where
// /lib/libc.so.6 is the host's own C library.
#pragma once

#include <elfutils/libdwfl.h>

#include <string>
#include <vector>

#include "core_notes.h"

namespace crash {

struct RootLibrary {
    Dwfl_Module *module;
    std::string path;
};

// Reports, between dwfl_report_begin and dwfl_report_end, every library of
// the loader's list under sysroot that no module of dwfl already has; at
// most max libraries.  Returns what it reported; "" in error or why the
// list could not be read.
std::vector<RootLibrary> report_root_libraries(Dwfl *dwfl, Elf *core,
                                               const CoreNotes &notes,
                                               const std::string &executable,
                                               const std::string &sysroot,
                                               std::string &error);

}  // namespace crash
