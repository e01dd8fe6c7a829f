// A C++ front end built against an installed prefix through the CMake
// package alone; the same questions as the C consumer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sysmgrcmi.h>
#include <sysmgrsim.h>

#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "sysmgrcmi::sysmgrcmi must carry _FILE_OFFSET_BITS=64"
#endif
#if !defined(_TIME_BITS) || _TIME_BITS != 64
#error "sysmgrcmi::sysmgrcmi must carry _TIME_BITS=64"
#endif

namespace {

// Failures are counted rather than ending the run, so one run reports every failed check; main
// turns the count into the exit status.
int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

bool core_dir_is(const char *expected) {
    // Index 6 is the one main changes through sim_set_directory.
    const char *dir = sysmgrcmi_dir_get(1, 6, 0);
    return dir != nullptr && std::strcmp(dir, expected) == 0;
}

}  // namespace

int main() {
    // 99 differs from the expected 5, so a call that reports success without writing the state
    // still fails the check.
    std::uint32_t state = 99;

    check(core_dir_is("/var/sysmgr/core"), "default core directory");
    check(sysmgrcmi_supstate_get(1, &state) == SYSMGRCMI_SUCCESS && state == 5,
          "supervisor state 5");
    sim_set_directory(6, "/srv/cores");
    check(core_dir_is("/srv/cores"), "core directory set on the platform");
    // The platform's state outlives a single call, so the reset must bring back the default
    // directory.
    sim_reset();
    check(core_dir_is("/var/sysmgr/core"), "core directory after reset");
    if (failures == 0) std::puts("c++ consumer: ok");
    return failures == 0 ? 0 : 1;
}
