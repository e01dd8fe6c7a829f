// Where a core's modules' binaries and debug information are looked for,
// as libdwfl's callbacks: a build-id store, the target's root, the
// recorded paths, and debuginfod servers only when asked.  Every file is
// taken only when its build-id is the module's.
#pragma once

#include <elfutils/libdwfl.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core_analysis.h"

struct debuginfod_client;

namespace crash {

class SymbolSources {
public:
    struct Found {
        std::string elf_path, elf_source, debug_path, debug_source;
    };

    SymbolSources(const AnalysisOptions &o,
                  std::chrono::steady_clock::time_point deadline);
    ~SymbolSources();
    SymbolSources(const SymbolSources &) = delete;
    SymbolSources &operator=(const SymbolSources &) = delete;

    // The callbacks for dwfl_begin; they use the SymbolSources in scope on
    // the calling thread (InScope).
    static const Dwfl_Callbacks *callbacks();

    // What the callbacks found for a module; null when they were not asked
    // (libdwfl found the binary at its recorded path itself) or found
    // nothing.
    const Found *found(const Dwfl_Module *m) const;

    // A module's binary that was found elsewhere (the target's root).
    void found_elf(const Dwfl_Module *m, const std::string &path,
                   const char *source) {
        found_[m].elf_path = path;
        found_[m].elf_source = source;
    }

    // The servers asked, for the analysis's notes.
    const std::vector<std::string> &asked() const { return asked_; }

    class InScope {
    public:
        explicit InScope(SymbolSources &s);
        ~InScope();
        InScope(const InScope &) = delete;
        InScope &operator=(const InScope &) = delete;

    private:
        SymbolSources *previous_;
    };

private:
    static int find_elf(Dwfl_Module *mod, void **userdata, const char *name,
                        Dwarf_Addr base, char **file_name, Elf **elfp);
    static int find_debuginfo(Dwfl_Module *mod, void **userdata,
                              const char *name, Dwarf_Addr base,
                              const char *file_name, const char *debuglink_file,
                              GElf_Word debuglink_crc,
                              char **debuginfo_file_name);
    int open_elf(Dwfl_Module *mod, const char *name, char **file_name);
    int open_debuginfo(Dwfl_Module *mod, char **file_name);
    debuginfod_client *client();
    void note_server();

    const AnalysisOptions &options_;
    std::chrono::steady_clock::time_point deadline_;
    debuginfod_client *client_ = nullptr;
    bool client_failed_ = false;
    std::map<const Dwfl_Module *, Found> found_;
    std::vector<std::string> asked_;
};

// The hex text of a build-id.
std::string hex_of(const unsigned char *bytes, size_t n);

}  // namespace crash
