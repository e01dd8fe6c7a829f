// A core archive's backtrace and crash signature: the one entry of the
// core reader.  From an archive (by descriptor) to a result record: the
// signal, every thread's frames (the faulting thread first), the modules
// with their build-ids and where their binaries and debug information were
// found, the signature and the symbolic key, what could not be found, and
// whether the answer is partial.  Bounded: the core's size, the threads,
// the frames per thread and the time are capped, so that a helper process
// can run it on any archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crash {

struct AnalysisOptions {
    // The largest core taken out of an archive (held in memory).
    uint64_t max_core_bytes = uint64_t{256} << 20;
    unsigned max_frames = 256;    // per thread
    unsigned max_threads = 1024;  // threads read from the notes
    unsigned time_limit_ms = 60000;
    // A build-id store (.build-id/xx/rest.debug, and .build-id/xx/rest for
    // binaries), empty for none.
    std::string symbols_dir;
    // Ask the debuginfod servers DEBUGINFOD_URLS names (libdebuginfod);
    // otherwise no server is asked, and DEBUGINFOD_URLS is cleared from the
    // environment, since libdw would read it by itself.
    bool debuginfod = false;
    // For cores without file notes (qemu-user's): the executable that
    // dumped, and the target's root under which the libraries' recorded
    // paths are looked up.  The root is tried for every core.
    std::string executable;
    std::string sysroot;
};

struct Frame {
    uint64_t pc = 0;          // as unwound (a return address below frame 0)
    bool activation = false;  // frame 0, or a signal frame: pc is exact
    // The module the frame lies in; placed is false when none does.
    bool placed = false;
    size_t module = 0;           // index into CoreAnalysis::modules
    uint64_t module_offset = 0;  // of the address looked up (pc, or pc - 1)
    std::string function;        // "" when no symbol covers it
    uint64_t function_offset = 0;
    std::string file;  // "" when no line information covers it
    int line = 0;
};

struct Thread {
    int32_t tid = 0;
    int signal = 0;
    bool faulting = false;
    std::vector<Frame> frames;
    bool frames_cut = false;  // more than max_frames
    // Why the unwind stopped before its outermost frame, "" when it did not.
    std::string stopped;
};

struct Module {
    std::string name;      // as the core names it (a path, or a soname)
    std::string build_id;  // hex, "" when the core does not carry it
    uint64_t start = 0, end = 0;
    // Where the binary and the debug information came from: "" when not
    // found, else the path; and which source it was: "recorded path",
    // "sysroot", "store", "debuginfod", or "core" (the binary's image in
    // the core itself, with an empty path).
    std::string elf_path, elf_source;
    std::string debug_path, debug_source;
};

struct CoreAnalysis {
    // The core could not be read at all: error says why, nothing else is
    // filled in.
    std::string error;
    std::string member;  // core.<pid>
    uint64_t core_bytes = 0;
    std::string machine;  // x86-64, i386, powerpc
    unsigned bits = 0;
    bool big_endian = false;
    bool has_file_note = false;
    int signal = 0;
    // The faulting address of SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP
    // raised by the kernel, from the faulting thread's siginfo.
    bool has_fault_address = false;
    uint64_t fault_address = 0;
    std::vector<Thread> threads;  // the faulting thread first
    std::vector<Module> modules;
    // sig1:<hash> of the faulting thread's top frames by module build-id
    // and offset (docs/crash-signatures.md); "" when the faulting thread has
    // no frame.  symbolic_key: sym1:<hash> of the same frames' function
    // names, "" when the first of them has none.
    std::string signature, symbolic_key;
    std::vector<size_t> signature_frames;  // their indexes in threads[0]
    // What could not be found, one text each ("debug information for
    // /usr/bin/x (build-id ...)"), and what was done that a user should
    // know (a server asked).
    std::vector<std::string> missing, notes;
    // The backtrace is partial: each reason (a core cut short, a cap, the
    // time limit, a thread whose unwind stopped, frames in no module).
    bool partial = false;
    std::vector<std::string> partial_reasons;
};

// Reads the core out of the tar.gz archive_fd names (the descriptor stays
// the caller's; its offset is not used) and analyses it.
CoreAnalysis analyse_core_archive(int archive_fd, const AnalysisOptions &o);

// "SIGSEGV", or "signal N" for a number without a name here (the numbers
// of the architectures read, which agree).
std::string signal_name(int signal);

// The same for a core file (ELF) on descriptor core_fd, of core_bytes.
CoreAnalysis analyse_core_file(int core_fd, uint64_t core_bytes,
                               const AnalysisOptions &o);

}  // namespace crash
