#include "crash_signature.h"

#include <cstdio>
#include <cstring>

#include "common/events/sha256.h"

namespace crash {
namespace {

std::string base_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

// An older C library's file name: the prefix and a version (libc-2.31.so),
// not another library whose name begins alike (libc-client.so).
bool versioned(const std::string &s, const char *prefix) {
    const size_t n = strlen(prefix);
    return s.compare(0, n, prefix) == 0 && s.size() > n && s[n] >= '0' &&
           s[n] <= '9';
}

// The first 16 hex digits of the text's SHA-256.
std::string short_hash(const std::string &text) {
    return front_end::sha256_hex(text).substr(0, 16);
}

}  // namespace

bool is_runtime_module(const std::string &name) {
    const std::string b = base_name(name);
    return b.find("vdso") != std::string::npos ||
           starts_with(b, "linux-gate.so") || starts_with(b, "ld-linux") ||
           starts_with(b, "ld.so") || starts_with(b, "ld64.so") ||
           starts_with(b, "libc.so") || versioned(b, "libc-") ||
           starts_with(b, "libpthread.so") || versioned(b, "libpthread-") ||
           starts_with(b, "libstdc++.so") || starts_with(b, "libgcc_s.so");
}

std::vector<size_t> signature_frames(const Thread &t,
                                     const std::vector<Module> &modules) {
    size_t first = 0;
    while (first < t.frames.size() && t.frames[first].placed &&
           is_runtime_module(modules[t.frames[first].module].name))
        ++first;
    // A fault of the runtime's own, with no frame of the program above
    // the runtime's: its frames are all there is.
    if (first == t.frames.size()) first = 0;
    std::vector<size_t> out;
    for (size_t i = first; i < t.frames.size() && out.size() < kSignatureFrames;
         ++i)
        out.push_back(i);
    return out;
}

std::string signature_of(const Thread &t, const std::vector<Module> &modules,
                         const std::vector<size_t> &frames) {
    if (frames.empty()) return "";
    std::string text = "sig1\n";
    for (size_t i : frames) {
        const Frame &f = t.frames[i];
        if (!f.placed) {
            text += "?\n";
            continue;
        }
        const Module &m = modules[f.module];
        char offset[32];
        snprintf(offset, sizeof offset, "+0x%llx",
                 static_cast<unsigned long long>(f.module_offset));
        text +=
            (m.build_id.empty() ? "name:" + base_name(m.name) : m.build_id) +
            offset + "\n";
    }
    return "sig1:" + short_hash(text);
}

std::string symbolic_key_of(const Thread &t,
                            const std::vector<size_t> &frames) {
    // Where the fault's own frame has no name there is no key; a frame
    // below it without one (a C library's internal function) counts as
    // "?".
    if (frames.empty() || t.frames[frames[0]].function.empty()) return "";
    std::string text = "sym1\n";
    for (size_t i : frames)
        text +=
            (t.frames[i].function.empty() ? "?" : t.frames[i].function) + "\n";
    return "sym1:" + short_hash(text);
}

}  // namespace crash
