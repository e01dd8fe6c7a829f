// What a core's notes say for themselves: its architecture, its threads in
// the order the core holds them (the one that took the signal first, as the
// kernel, gdb and qemu-user write them) and each one's signal, and whether
// it names its mapped files (NT_FILE, which qemu-user does not write).
#pragma once

#include <gelf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crash {

struct ThreadNote {
    int32_t tid = 0;
    int signal = 0;  // the signal the thread had (pr_cursig, or siginfo's)
    bool has_siginfo = false;
    int si_code = 0;
    uint64_t si_addr = 0;  // the faulting address, for the fault signals
};

struct CoreNotes {
    unsigned machine = 0;  // e_machine
    bool is64 = false;
    bool big_endian = false;
    bool has_file_note = false;
    std::vector<ThreadNote> threads;
    // More thread notes than max_threads: the rest were not read.
    bool threads_cut = false;
    // From the auxiliary vector (NT_AUXV): the program's entry point as
    // loaded (AT_ENTRY), 0 when the core has none.
    uint64_t entry = 0;
};

// The architectures whose note layouts are read here.
const char *machine_name(unsigned machine);  // null for others

// Reads the notes of core (an ELF core file); "" on success, else why the
// core cannot be read (not a core, an architecture not read here, notes
// that cannot be had or that name no thread).  Notes whose sizes do not
// hold their fields are passed over.
std::string read_core_notes(Elf *core, unsigned max_threads, CoreNotes &out);

// The files a core's NT_FILE note names are opened by libdwfl as they are
// named; a name of a FIFO, a device or a socket on this host (which an
// open would wait on, or wake) is made harmless before: its bytes, in
// core's own image (an ELF_C_READ_MMAP_PRIVATE one, whose changes stay in
// this process), become '/' (the root folder, which no ELF reader takes).
// Returns the names so changed.
std::vector<std::string> neuter_unsafe_file_names(Elf *core,
                                                  const CoreNotes &notes);

}  // namespace crash
