/*
 * Answers libdwfl's requests for a module's binary or debug file. The callbacks are static
 * functions that pass the request to the SymbolSources an InScope has made current on the calling
 * thread; with none current they find nothing. A search tries local places first and debuginfod
 * last, and returns an open descriptor with the file's path. What it took is recorded per module,
 * for found to report afterwards. One debuginfod client, made on first need, serves all requests
 * under a single deadline.
 */
#include "symbol_sources.h"

#include <elfutils/debuginfod.h>
#include <elfutils/libdwelf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "toolbox/ownership.h"

namespace crash {
namespace {

// Per thread, so that analyses on different threads each reach their own object.
constinit thread_local SymbolSources *current = nullptr;

struct ElfCloser {
    void operator()(Elf *e) const { (void)elf_end(e); }
};

// The module's build-id as the core carries it, "" when it does not.
std::string module_build_id(Dwfl_Module *mod) {
    const unsigned char *bits = nullptr;
    GElf_Addr vaddr = 0;
    const int n = dwfl_module_build_id(mod, &bits, &vaddr);
    return n > 0 ? hex_of(bits, static_cast<size_t>(n)) : "";
}

// path opened when it is an ELF file of build-id id (any file when id is
// empty); -1 otherwise.
int open_matching(const std::string &path, const std::string &id) {
    // O_NONBLOCK: a FIFO by that name is not waited on, and is refused.
    sysmgrcmi::ScopedFd fd(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Declared after fd, so on a refusal it is ended before the descriptor it reads from is
    // closed.
    std::unique_ptr<Elf, ElfCloser> elf(
        elf_begin(fd.get(), ELF_C_READ_MMAP, nullptr));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return -1;
    if (!id.empty()) {
        const void *bits = nullptr;
        const ssize_t n = dwelf_elf_gnu_build_id(elf.get(), &bits);
        if (n <= 0 || hex_of(static_cast<const unsigned char *>(bits),
                             static_cast<size_t>(n)) != id)
            return -1;
    }
    // From here the caller owns the descriptor.
    return fd.release();
}

std::string store_path(const std::string &dir, const std::string &id,
                       const char *suffix) {
    // Id abcdef12 with suffix .debug gives .build-id/ab/cdef12.debug under dir. The id needs at
    // least two characters, or substr throws; callers ask for more than two.
    return dir + "/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + suffix;
}

// The store's folder as given, without a trailing slash.
std::string trimmed(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// debuginfod calls this during a transfer. The deadline is a fixed moment shared by all transfers,
// not a time allowed for each.
int progress(debuginfod_client *c, long, long) {
    auto *deadline = static_cast<std::chrono::steady_clock::time_point *>(
        debuginfod_get_user_data(c));
    // Non-zero cancels the transfer.
    return deadline != nullptr && std::chrono::steady_clock::now() > *deadline;
}

}  // namespace

// Two lower-case digits a byte, leading zeros kept: bytes 0x0A 0xF3 give 0af3. Store paths and
// build-id comparisons both use this form.
std::string hex_of(const unsigned char *bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i)
        s += kHex[bytes[i] >> 4], s += kHex[bytes[i] & 15];
    return s;
}

// The options are held by reference and must outlive this object; the deadline is copied.
SymbolSources::SymbolSources(const AnalysisOptions &o,
                             std::chrono::steady_clock::time_point deadline)
    : options_(o), deadline_(deadline) {}

SymbolSources::~SymbolSources() {
    if (client_ != nullptr) debuginfod_end(client_);
}

// Scopes may nest: each remembers the one before and puts it back, so they must end in reverse
// order on the same thread.
SymbolSources::InScope::InScope(SymbolSources &s) : previous_(current) {
    current = &s;
}

SymbolSources::InScope::~InScope() {
    current = previous_;
}

const Dwfl_Callbacks *SymbolSources::callbacks() {
    // Static because the Dwfl session keeps the pointer it is given.
    static const Dwfl_Callbacks kCallbacks = {
        &SymbolSources::find_elf, &SymbolSources::find_debuginfo,
        dwfl_offline_section_address, nullptr};
    return &kCallbacks;
}

const SymbolSources::Found *SymbolSources::found(const Dwfl_Module *m) const {
    auto it = found_.find(m);
    return it == found_.end() ? nullptr : &it->second;
}

int SymbolSources::find_elf(Dwfl_Module *mod, void **, const char *name,
                            Dwarf_Addr, char **file_name, Elf **elfp) {
    *elfp = nullptr;
    if (current == nullptr) return -1;
    return current->open_elf(mod, name, file_name);
}

int SymbolSources::find_debuginfo(Dwfl_Module *mod, void **, const char *,
                                  Dwarf_Addr, const char *, const char *,
                                  GElf_Word, char **debuginfo_file_name) {
    if (current == nullptr) return -1;
    return current->open_debuginfo(mod, debuginfo_file_name);
}

// Null when servers are not to be asked or the client could not be made. That failure is
// remembered, so later modules do not try again.
debuginfod_client *SymbolSources::client() {
    if (!options_.debuginfod || client_failed_) return nullptr;
    if (client_ == nullptr) {
        client_ = debuginfod_begin();
        if (client_ == nullptr) {
            client_failed_ = true;
            return nullptr;
        }
        debuginfod_set_user_data(client_, &deadline_);
        debuginfod_set_progressfn(client_, progress);
    }
    return client_;
}

// Keeps the whole server list as one text, once, however many modules are asked for.
void SymbolSources::note_server() {
    const char *urls = getenv("DEBUGINFOD_URLS");
    const std::string text = urls != nullptr ? urls : "";
    for (const auto &a : asked_)
        if (a == text) return;
    asked_.push_back(text);
}

// Tries the store, the sysroot, the recorded path and then debuginfod; the first match wins. The
// descriptor and the strdup copy of the path pass to libdwfl.
int SymbolSources::open_elf(Dwfl_Module *mod, const char *name,
                            char **file_name) {
    const std::string id = module_build_id(mod);
    const std::string recorded = name != nullptr ? name : "";
    auto take = [&](int fd, const std::string &path, const char *source) {
        *file_name = strdup(path.c_str());
        found_[mod].elf_path = path;
        found_[mod].elf_source = source;
        return fd;
    };
    // The store first: the firmware's own copy of that build.
    if (!options_.symbols_dir.empty() && id.size() > 2) {
        const std::string dir = trimmed(options_.symbols_dir);
        for (const char *suffix : {"", ".debug"}) {
            const std::string p = store_path(dir, id, suffix);
            const int fd = open_matching(p, id);
            if (fd >= 0) return take(fd, p, "store");
        }
    }
    if (!recorded.empty() && recorded[0] == '/') {
        if (!options_.sysroot.empty()) {
            // For example, sysroot /srv/root/ and recorded /lib/libc.so.6 give
            // /srv/root/lib/libc.so.6. With no build-id, any ELF file there is accepted.
            const std::string p = trimmed(options_.sysroot) + recorded;
            const int fd = open_matching(p, id);
            if (fd >= 0) return take(fd, p, "sysroot");
        }
        // Without a build-id, a file at the recorded path is taken only
        // where no root was given to look under instead.
        if (!id.empty() || options_.sysroot.empty()) {
            const int fd = open_matching(recorded, id);
            if (fd >= 0) return take(fd, recorded, "recorded path");
        }
    }
    if (debuginfod_client *c = client(); c != nullptr && id.size() >= 2) {
        std::vector<unsigned char> bits;
        const unsigned char *raw = nullptr;
        GElf_Addr vaddr = 0;
        // debuginfod gets the raw bytes here, not the hex text. The id checked above is not empty,
        // so n is positive; a length of 0 would make debuginfod read the bytes as a hex string.
        const int n = dwfl_module_build_id(mod, &raw, &vaddr);
        bits.assign(raw, raw + n);
        char *path = nullptr;
        // Noted before the request, so a list that yields nothing is still reported.
        note_server();
        const int fd = debuginfod_find_executable(c, bits.data(), n, &path);
        if (fd >= 0) {
            const std::string p = path != nullptr ? path : "";
            free(path);
            return take(fd, p, "debuginfod");
        }
        free(path);
    }
    return -1;
}

// Goes by build-id alone, in the store and then on the servers; the sysroot and recorded path are
// not searched. A module with no usable build-id therefore gets nothing.
int SymbolSources::open_debuginfo(Dwfl_Module *mod, char **file_name) {
    const std::string id = module_build_id(mod);
    if (id.size() <= 2) return -1;
    auto take = [&](int fd, const std::string &path, const char *source) {
        *file_name = strdup(path.c_str());
        found_[mod].debug_path = path;
        found_[mod].debug_source = source;
        return fd;
    };
    if (!options_.symbols_dir.empty()) {
        const std::string p =
            store_path(trimmed(options_.symbols_dir), id, ".debug");
        const int fd = open_matching(p, id);
        if (fd >= 0) return take(fd, p, "store");
    }
    if (debuginfod_client *c = client(); c != nullptr) {
        const unsigned char *raw = nullptr;
        GElf_Addr vaddr = 0;
        const int n = dwfl_module_build_id(mod, &raw, &vaddr);
        std::vector<unsigned char> bits(raw, raw + n);
        char *path = nullptr;
        note_server();
        const int fd = debuginfod_find_debuginfo(c, bits.data(), n, &path);
        if (fd >= 0) {
            // The path was allocated by debuginfod, so it is copied and then freed.
            const std::string p = path != nullptr ? path : "";
            free(path);
            return take(fd, p, "debuginfod");
        }
        free(path);
    }
    return -1;
}

}  // namespace crash
