/*
 * Reads a core's note segments through libelf into a CoreNotes: architecture, threads, signals and
 * entry point. read_core_notes must run before neuter_unsafe_file_names, which depends on the
 * class, byte order and has_file_note it fills in. The latter walks the raw image itself because
 * it edits the mapped-file names in place, and it has to be called before libdwfl opens those
 * names. Both decode numbers through Words, whose loads do no bounds check, so callers ask has
 * first. signal_name and machine_name turn numbers into text.
 */
#include "core_notes.h"

#include "core_analysis.h"

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "sysmgrcmi/platform/byte_order.h"

namespace crash {
namespace {

// NT_SIGINFO and NT_FILE, by their values (older elf.h lack the names).
constexpr uint32_t kNtSiginfo = 0x53494749;
constexpr uint32_t kNtFile = 0x46494c45;
constexpr uint64_t kAtEntry = 9;  // the auxiliary vector's AT_ENTRY

// A word of a note's descriptor in the core's own byte order.
struct Words {
    const unsigned char *p;
    size_t size;
    bool big;

    // Compares by subtraction so that offset + n cannot wrap. With size 20, offset 16 and n 4 fit;
    // offset 17 gives 4 > 3 and fails.
    bool has(size_t offset, size_t n) const {
        return offset <= size && n <= size - offset;
    }
    uint32_t u32(size_t o) const {
        if (big) return sysmgrcmi::load_be32(p, o);
        return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 |
               uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
    }
    uint16_t u16(size_t o) const {
        return big ? static_cast<uint16_t>(p[o] << 8 | p[o + 1])
                   : static_cast<uint16_t>(p[o] | p[o + 1] << 8);
    }
    // The two halves are loaded in the core's order, then joined: in a little-endian core the
    // first four bytes are the low half, so 78 56 34 12 00 00 00 00 gives 0x12345678.
    uint64_t word(size_t o, bool is64) const {
        if (!is64) return u32(o);
        const uint64_t a = u32(o), b = u32(o + 4);
        return big ? (a << 32 | b) : (b << 32 | a);
    }
};

// Field offsets of the note layouts of the Linux architectures read here
// (x86-64; i386 and 32-bit PowerPC share the 32-bit ones): elf_prstatus's
// pr_cursig and pr_pid, siginfo's si_code and si_addr.
constexpr size_t kCursig = 12;
size_t pid_offset(bool is64) {
    return is64 ? 32 : 24;
}
constexpr size_t kSiCode = 8;
// si_signo, si_errno and si_code take 12 bytes; in the 64-bit layout the address is aligned to 8,
// so it starts at 16.
size_t addr_offset(bool is64) {
    return is64 ? 16 : 12;
}

// The owner "CORE", with its NUL or without (as old kernels wrote it).
bool is_core_owner(const char *name, const GElf_Nhdr &n) {
    return (n.n_namesz == 5 || n.n_namesz == 4) &&
           strncmp(name, "CORE", n.n_namesz) == 0;
}

}  // namespace

std::vector<std::string> neuter_unsafe_file_names(Elf *core,
                                                  const CoreNotes &notes) {
    std::vector<std::string> out;
    size_t size = 0;
    // This is libelf's own image of the core, so the memset below changes what later readers of
    // this Elf see.
    char *image = elf_rawfile(core, &size);
    size_t phnum = 0;
    if (image == nullptr || !notes.has_file_note ||
        elf_getphdrnum(core, &phnum) != 0)
        return out;
    const size_t word = notes.is64 ? 8 : 4;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(core, static_cast<int>(i), &ph) == nullptr ||
            ph.p_type != PT_NOTE || ph.p_offset > size ||
            ph.p_filesz > size - ph.p_offset)
            continue;
        auto *seg = reinterpret_cast<unsigned char *>(image) + ph.p_offset;
        const Words all{seg, ph.p_filesz, notes.big_endian};
        // Notes: namesz, descsz, type, the name and the descriptor, each
        // padded to 4 bytes.
        for (size_t at = 0; all.has(at, 12);) {
            const size_t namesz = all.u32(at), descsz = all.u32(at + 4);
            const uint32_t type = all.u32(at + 8);
            // A namesz of 5 takes 8 bytes, so the descriptor of a note at 0 starts at 20.
            const size_t name_room = (namesz + 3) & ~size_t{3};
            const size_t desc_room = (descsz + 3) & ~size_t{3};
            if (!all.has(at + 12, name_room) ||
                !all.has(at + 12 + name_room, desc_room))
                break;
            const size_t desc = at + 12 + name_room;
            at = desc + desc_room;
            if (type != kNtFile || namesz != 5 ||
                memcmp(seg + desc - name_room, "CORE", 5) != 0)
                continue;
            // count, page size, count (start, end, offset), then the names.
            const Words w{seg + desc, descsz, notes.big_endian};
            if (!w.has(0, 2 * word)) continue;
            const uint64_t count = w.word(0, notes.is64);
            // Checked by division, so that a huge count cannot overflow the product below. A
            // 64-bit descriptor of 100 bytes allows at most 100 / 24 = 4 entries.
            if (count > descsz / (3 * word)) continue;
            // With 64-bit words and 2 entries the names start at 16 + 48 = 64.
            size_t name = 2 * word + 3 * word * count;
            for (uint64_t k = 0; k < count && name < descsz; ++k) {
                char *text = reinterpret_cast<char *>(seg + desc + name);
                const size_t length = strnlen(text, descsz - name);
                const std::string path(text, length);
                struct stat st {};
                // stat opens nothing and follows symbolic links, so a link to a FIFO is changed
                // too; a name that does not exist on this host is left.
                if (length > 0 && stat(path.c_str(), &st) == 0 &&
                    !S_ISREG(st.st_mode)) {
                    // The length stays the same and a NUL after it is untouched, so the names that
                    // follow keep their places: /tmp/f becomes six slashes.
                    memset(text, '/', length);
                    if (std::find(out.begin(), out.end(), path) == out.end())
                        out.push_back(path);
                }
                name += length + 1;
            }
        }
    }
    return out;
}

const char *machine_name(unsigned machine) {
    switch (machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_386:
            return "i386";
        case EM_PPC:
            return "powerpc";
    }
    return nullptr;
}

std::string read_core_notes(Elf *core, unsigned max_threads, CoreNotes &out) {
    out = CoreNotes{};
    GElf_Ehdr eh;
    if (elf_kind(core) != ELF_K_ELF || gelf_getehdr(core, &eh) == nullptr)
        return "not an ELF file";
    if (eh.e_type != ET_CORE) return "an ELF file, but not a core";
    out.machine = eh.e_machine;
    out.is64 = eh.e_ident[EI_CLASS] == ELFCLASS64;
    out.big_endian = eh.e_ident[EI_DATA] == ELFDATA2MSB;
    // The class must match too: a 32-bit core of machine x86-64 (the x32 ABI) is refused, since
    // the field offsets follow is64 alone.
    const bool known_class =
        (eh.e_machine == EM_X86_64 && out.is64) ||
        ((eh.e_machine == EM_386 || eh.e_machine == EM_PPC) && !out.is64);
    if (machine_name(eh.e_machine) == nullptr || !known_class)
        return "a core of an architecture not read here (ELF machine " +
               std::to_string(eh.e_machine) + ", " + (out.is64 ? "64" : "32") +
               "-bit)";
    size_t phnum = 0;
    if (elf_getphdrnum(core, &phnum) != 0) return "no program headers";
    ThreadNote *last = nullptr;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(core, static_cast<int>(i), &ph) == nullptr ||
            ph.p_type != PT_NOTE)
            continue;
        // Notes aligned to 8 bytes are read as such, as libdwfl reads them.
        Elf_Data *data = elf_getdata_rawchunk(
            core, static_cast<int64_t>(ph.p_offset), ph.p_filesz,
            ph.p_align == 8 ? ELF_T_NHDR8 : ELF_T_NHDR);
        if (data == nullptr) continue;  // beyond a cut core's end
        size_t at = 0, name_at, desc_at;
        GElf_Nhdr n;
        // gelf_getnote returns the offset of the next note, or 0 when none can be read, which ends
        // this segment.
        while (at < data->d_size &&
               (at = gelf_getnote(data, at, &n, &name_at, &desc_at)) > 0) {
            const char *name = static_cast<const char *>(data->d_buf) + name_at;
            // libelf converts the note headers to the host's byte order; the descriptor is still
            // in the core's.
            const Words w{
                static_cast<const unsigned char *>(data->d_buf) + desc_at,
                n.n_descsz, out.big_endian};
            // libdwfl's walk of the threads ends at a thread note of a
            // thread id 0 or less and keeps a block it never frees: a core
            // that holds one, whatever its owner, is refused.
            if (n.n_type == NT_PRSTATUS && w.has(pid_offset(out.is64), 4) &&
                static_cast<int32_t>(w.u32(pid_offset(out.is64))) <= 0)
                return "a thread note names thread id " +
                       std::to_string(
                           static_cast<int32_t>(w.u32(pid_offset(out.is64))));
            if (!is_core_owner(name, n)) continue;
            if (n.n_type == NT_PRSTATUS) {
                if (!w.has(pid_offset(out.is64), 4)) continue;
                if (out.threads.size() >= max_threads) {
                    out.threads_cut = true;
                    // Cleared so that the siginfo of a thread not kept is not given to the last
                    // one kept.
                    last = nullptr;
                    continue;
                }
                ThreadNote t;
                t.tid = static_cast<int32_t>(w.u32(pid_offset(out.is64)));
                // pr_cursig at 12 lies before the pid, so the check that the pid fits covers it
                // too.
                t.signal = static_cast<int16_t>(w.u16(kCursig));
                out.threads.push_back(t);
                // Set again after each push_back, as growing the vector moves its elements.
                last = &out.threads.back();
            } else if (n.n_type == kNtSiginfo && last != nullptr) {
                // A thread's siginfo follows its status.
                if (!w.has(addr_offset(out.is64), out.is64 ? 8 : 4)) continue;
                const int signo = static_cast<int32_t>(w.u32(0));
                // Without a positive number here, the signal from pr_cursig stays.
                if (signo <= 0) continue;
                last->has_siginfo = true;
                last->signal = signo;
                last->si_code = static_cast<int32_t>(w.u32(kSiCode));
                last->si_addr = w.word(addr_offset(out.is64), out.is64);
            } else if (n.n_type == kNtFile) {
                out.has_file_note = true;
            } else if (n.n_type == NT_AUXV) {
                const size_t word = out.is64 ? 8 : 4;
                for (size_t o = 0; w.has(o, 2 * word); o += 2 * word)
                    if (w.word(o, out.is64) == kAtEntry)
                        out.entry = w.word(o + word, out.is64);
            }
        }
    }
    if (out.threads.empty()) return "the core's notes name no thread";
    return "";
}

std::string signal_name(int signal) {
    // The numbers of the Linux architectures read here, which agree.
    static const char *const kNames[] = {
        nullptr,   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",    "SIGTRAP",
        "SIGABRT", "SIGBUS",  "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV",
        "SIGUSR2", "SIGPIPE", "SIGALRM",   "SIGTERM", "SIGSTKFLT", "SIGCHLD",
        "SIGCONT", "SIGSTOP", "SIGTSTP",   "SIGTTIN", "SIGTTOU",   "SIGURG",
        "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH",  "SIGIO",
        "SIGPWR",  "SIGSYS"};
    // Numbers outside 1 to 31 have no name in the table: 11 gives SIGSEGV, 34 gives "signal 34".
    if (signal > 0 &&
        static_cast<size_t>(signal) < sizeof kNames / sizeof kNames[0])
        return kNames[signal];
    return "signal " + std::to_string(signal);
}

}  // namespace crash
