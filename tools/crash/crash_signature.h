// The crash signature rule, version 1 (docs/crash-signatures.md): the
// faulting thread's top frames after the runtime's frames above them are
// dropped, each as its module's build-id and the offset in the module, so
// that it never depends on symbols; and a symbolic key by function names.
#pragma once

#include <string>
#include <vector>

#include "core_analysis.h"

namespace crash {

// Frames a signature takes.
inline constexpr size_t kSignatureFrames = 5;

// Whether a module, by the name the core gives it, is of the runtime whose
// frames above the program's are noise: the vDSO (signal trampolines), the
// dynamic loader, the C library (raise, abort, the assertion machinery,
// the threads' start), the C++ runtime and libgcc's unwinder.
bool is_runtime_module(const std::string &name);

// The frames of a thread the signature takes, as indexes into its frames.
std::vector<size_t> signature_frames(const Thread &t,
                                     const std::vector<Module> &modules);

// "sig1:" and 16 hex digits; "" for no frames.
std::string signature_of(const Thread &t, const std::vector<Module> &modules,
                         const std::vector<size_t> &frames);
// "sym1:" and 16 hex digits of the frames' function names ("?" for a frame
// without one); "" when the first frame has none.
std::string symbolic_key_of(const Thread &t, const std::vector<size_t> &frames);

}  // namespace crash
