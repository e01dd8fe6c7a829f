/*
 * Finds the shared libraries a dumped program had loaded by walking the dynamic loader's list in
 * the core's memory, and reports to libdwfl those it does not know yet, opened under a sysroot.
 * The path goes from the executable's entry point to its load bias, then to the dynamic section,
 * DT_DEBUG, r_debug and the chain of link_map entries. Memory turns each address into a pointer in
 * the core's image, so the Elf must outlive it. The notes passed in must already hold the class,
 * byte order, machine and entry point.
 */
#include "link_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

#include "sysmgrcmi/platform/byte_order.h"
#include "toolbox/ownership.h"

namespace crash {
namespace {

// Ends the walk when a damaged list points back into itself.
constexpr unsigned kMaxLibraries = 1024;
constexpr size_t kMaxName = 4096;

struct ElfCloser {
    void operator()(Elf *e) const { (void)elf_end(e); }
};

// The core's memory, as its loadable segments hold it, read from the
// core's image in place.
class Memory {
public:
    Memory(Elf *core, const CoreNotes &notes)
        : is64_(notes.is64), big_(notes.big_endian) {
        image_ = elf_rawfile(core, &image_size_);
        size_t n = 0;
        if (image_ == nullptr || elf_getphdrnum(core, &n) != 0) return;
        for (size_t i = 0; i < n; ++i) {
            GElf_Phdr ph;
            // p_filesz is used, not p_memsz, as just these bytes are in the file; a segment
            // running past the image's end is left out whole.
            if (gelf_getphdr(core, static_cast<int>(i), &ph) != nullptr &&
                ph.p_type == PT_LOAD && ph.p_filesz > 0 &&
                ph.p_offset <= image_size_ &&
                ph.p_filesz <= image_size_ - ph.p_offset)
                segments_.push_back(ph);
        }
    }

    // Where size bytes at address lie in the image; null when they are not
    // all in one segment.
    const char *at(uint64_t address, size_t size) const {
        // For a segment at 0x1000 with 0x200 bytes, address 0x11f8 and size 8 fit exactly; size 9
        // does not. The differences are compared so that address + size cannot wrap.
        for (const GElf_Phdr &ph : segments_)
            if (address >= ph.p_vaddr && address - ph.p_vaddr < ph.p_filesz &&
                size <= ph.p_filesz - (address - ph.p_vaddr))
                return image_ + ph.p_offset + (address - ph.p_vaddr);
        return nullptr;
    }

    bool read(uint64_t address, size_t size, std::string &out) const {
        const char *p = at(address, size);
        if (p == nullptr) return false;
        out.resize(size);
        memcpy(out.data(), p, size);
        return true;
    }

    size_t word_size() const { return is64_ ? 8 : 4; }

    bool word(uint64_t address, uint64_t &out) const {
        const char *p = at(address, word_size());
        if (p == nullptr) return false;
        out = word_at(reinterpret_cast<const unsigned char *>(p));
        return true;
    }

    uint64_t word_of(const std::string &b, size_t at) const {
        return word_at(reinterpret_cast<const unsigned char *>(b.data()) + at);
    }

    // A NUL-terminated string at address, of at most kMaxName bytes.
    bool text(uint64_t address, std::string &out) const {
        out.clear();
        // Looked up byte by byte, so a name may run on into the next segment. The longest accepted
        // has 4095 bytes and its NUL; 4096 bytes without one fail.
        while (out.size() < kMaxName) {
            const char *p = at(address + out.size(), 1);
            if (p == nullptr) return false;
            if (*p == '\0') return true;
            out += *p;
        }
        return false;
    }

private:
    uint64_t word_at(const unsigned char *p) const {
        if (big_)
            return is64_ ? sysmgrcmi::load_be64(p, 0)
                         : sysmgrcmi::load_be32(p, 0);
        uint64_t v = 0;
        for (size_t i = word_size(); i-- > 0;) v = v << 8 | p[i];
        return v;
    }

    bool is64_, big_;
    char *image_ = nullptr;
    size_t image_size_ = 0;
    std::vector<GElf_Phdr> segments_;
};

std::string base_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int collect_name(Dwfl_Module *, void **, const char *name, Dwarf_Addr,
                 void *arg) {
    if (name != nullptr)
        static_cast<std::set<std::string> *>(arg)->insert(base_name(name));
    return DWARF_CB_OK;
}

}  // namespace

// Returns the modules added. error is set on failure and not touched otherwise, so it should come
// in empty; when the list turns out to be cut, the modules reported until then are still returned.
std::vector<RootLibrary> report_root_libraries(Dwfl *dwfl, Elf *core,
                                               const CoreNotes &notes,
                                               const std::string &executable,
                                               const std::string &sysroot,
                                               std::string &error) {
    std::vector<RootLibrary> out;
    // O_NONBLOCK keeps the open from waiting on a FIFO. The descriptor is declared before exe, so
    // it is closed after elf_end.
    const sysmgrcmi::ScopedFd exe_fd(
        open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!exe_fd.valid())
        return error = executable + ": " + strerror(errno), out;
    std::unique_ptr<Elf, ElfCloser> exe(
        elf_begin(exe_fd.get(), ELF_C_READ_MMAP, nullptr));
    GElf_Ehdr eh;
    if (!exe || gelf_getehdr(exe.get(), &eh) == nullptr ||
        eh.e_machine != notes.machine)
        return error = executable + ": not a program of the core's machine",
               out;
    if (notes.entry == 0)
        return error = "the core has no entry point (no auxiliary vector)", out;
    // An entry of 0x555555555060 in the core and 0x1060 in the file give a bias of 0x555555554000;
    // a program that was not relocated gives 0.
    const uint64_t bias = notes.entry - eh.e_entry;
    size_t phnum = 0;
    uint64_t dynamic = 0, dynamic_size = 0;
    if (elf_getphdrnum(exe.get(), &phnum) == 0)
        for (size_t i = 0; i < phnum; ++i) {
            GElf_Phdr ph;
            if (gelf_getphdr(exe.get(), static_cast<int>(i), &ph) != nullptr &&
                ph.p_type == PT_DYNAMIC) {
                dynamic = ph.p_vaddr + bias;
                dynamic_size = ph.p_memsz;
            }
        }
    const Memory memory(core, notes);
    const size_t w = memory.word_size();
    // The core's copy is needed, not the file's: the loader fills in DT_DEBUG at run time. The
    // size comes from the executable's header, hence the cap of 1 MiB.
    std::string dyn;
    if (dynamic == 0 || dynamic_size > (1 << 20) ||
        !memory.read(dynamic, dynamic_size, dyn))
        return error = "the program's dynamic section is not in the core", out;
    uint64_t r_debug = 0;
    for (size_t at = 0; at + 2 * w <= dyn.size(); at += 2 * w) {
        const uint64_t tag = memory.word_of(dyn, at);
        if (tag == DT_NULL) break;
        if (tag == DT_DEBUG) r_debug = memory.word_of(dyn, at + w);
    }
    // The int is padded to a pointer's size, so the head lies one word in: at 8 in a 64-bit
    // process, at 4 in a 32-bit one.
    uint64_t map = 0;
    // r_debug: an int r_version, then the list's head, a pointer.
    if (r_debug == 0 || !memory.word(r_debug + w, map))
        return error = "the loader's list is not in the core", out;
    std::set<std::string> known;
    (void)dwfl_getmodules(dwfl, collect_name, &known, 0);
    // A link_map: l_addr, l_name, l_ld, l_next.
    for (unsigned n = 0; map != 0 && n < kMaxLibraries; ++n) {
        uint64_t l_addr = 0, l_name = 0, l_next = 0;
        std::string name;
        if (!memory.word(map, l_addr) || !memory.word(map + w, l_name) ||
            !memory.word(map + 3 * w, l_next))
            return error = "the loader's list is cut in the core", out;
        map = l_next;
        // The main program's entry has an empty name and the vDSO's has no leading slash; both are
        // passed over.
        if (l_name == 0 || !memory.text(l_name, name) || name.empty() ||
            name[0] != '/' || known.count(base_name(name)) != 0)
            continue;
        const std::string path = (sysroot.size() > 1 && sysroot.back() == '/'
                                      ? sysroot.substr(0, sysroot.size() - 1)
                                      : sysroot) +
                                 name;
        const int fd =
            open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st {};
        if (fd < 0) continue;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            (void)close(fd);
            continue;
        }
        // The library's fd is the module's from here on.
        Dwfl_Module *mod = dwfl_report_elf(dwfl, name.c_str(), path.c_str(), fd,
                                           l_addr, false);
        // On failure libdwfl has not taken the descriptor, so it is closed here.
        if (mod == nullptr) {
            (void)close(fd);
            continue;
        }
        known.insert(base_name(name));
        out.push_back({mod, path});
    }
    return out;
}

}  // namespace crash
