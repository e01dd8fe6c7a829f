// Defaults and setters of the simulated switch.

#include "switch_state.h"

#include <cstdio>
#include <cstring>

namespace sysmgrsim {
namespace {

// Zeroed before any constructor runs, so state() also works during static initialisation;
// initialised is false until the first call.
constinit SwitchState the_state{};

// A path's position is its directory index. apply_reread_defaults copies them all without a bound
// check, so there must be no more than SIM_MAX_DIRS.
constexpr const char *kDefaultDirs[] = {
    "/mnt/pss",         "/var/sysmgr", "/mnt/cfg",         "/var/log",
    "/var/tmp",         "/bootflash",  "/var/sysmgr/core", "/var/sysmgr/work",
    "/mnt/startup-cfg", "/volatile",
};

// The memset also clears initialised. Unless it is set again, the next state() call would apply
// the defaults anew and lose any setting made since.
void apply_defaults(SwitchState &s) {
    memset(&s, 0, sizeof s);
    s.initialised = true;
    apply_reread_defaults(s);
    s.entity_base = 22;
    s.slot_count = 16;
    s.vdc_id = 1;
}

}  // namespace

void apply_reread_defaults(SwitchState &s) {
    // Clears the slots beyond the defaults too, which an earlier description may have filled.
    memset(s.dirs, 0, sizeof s.dirs);
    s.dir_count = sizeof kDefaultDirs / sizeof kDefaultDirs[0];
    for (uint32_t i = 0; i < s.dir_count; ++i)
        (void)snprintf(s.dirs[i], sizeof s.dirs[i], "%s", kDefaultDirs[i]);
    s.dir_word0 = 0;
    s.availability = 1;
    s.startup_config = 0;
    s.local_sup = {0, 2, 3, 0, 5, 0x2};
    s.peer_sup = {0, 2, 3, 0, 6, 0x1};
}

SwitchState &state() {
    if (!the_state.initialised) apply_defaults(the_state);
    return the_state;
}

}  // namespace sysmgrsim

using sysmgrsim::state;

extern "C" void sim_reset(void) {
    sysmgrsim::apply_defaults(state());
}

extern "C" void sim_set_directory(uint32_t index, const char *path) {
    auto &s = state();
    if (index >= SIM_MAX_DIRS) return;
    // Raises the count to include index, leaving the slots between empty: from a count of 10,
    // setting index 12 gives 13, with 10 and 11 blank.
    if (s.dir_count <= index) sim_set_directory_count(index + 1);
    (void)snprintf(s.dirs[index], sizeof s.dirs[index], "%s", path);
}

extern "C" void sim_set_directory_count(uint32_t count) {
    auto &s = state();
    if (count > SIM_MAX_DIRS) count = SIM_MAX_DIRS;
    // Shrinking leaves old paths in place, so growing must blank them: 10 to 4 and back to 10
    // gives six empty entries.
    for (uint32_t i = s.dir_count; i < count; ++i) s.dirs[i][0] = '\0';
    s.dir_count = count;
}

extern "C" void sim_set_directory_flags(uint32_t word0, uint32_t availability,
                                        uint32_t startup_config) {
    auto &s = state();
    s.dir_word0 = word0;
    s.availability = availability;
    s.startup_config = startup_config;
}

extern "C" void sim_set_local_supervisor(const sim_supervisor *sup) {
    state().local_sup = *sup;
}

extern "C" void sim_set_peer_supervisor(const sim_supervisor *sup) {
    state().peer_sup = *sup;
}

extern "C" void sim_set_switchover_status(uint32_t status) {
    state().swover_status = status;
}

extern "C" uint32_t sim_call_count(void) {
    return state().call_count;
}

extern "C" const sim_call *sim_call_at(uint32_t i) {
    auto &s = state();
    // The pointer leads into the shared state, so a later reset changes what it shows.
    return i < s.call_count && i < SIM_CALL_LOG_MAX ? &s.calls[i] : nullptr;
}

extern "C" void sim_calls_clear(void) {
    auto &s = state();
    // Zeroing the counts is enough to hide the logged entries; the redundancy record has no count
    // and must be wiped itself.
    s.call_count = 0;
    memset(&s.redundancy, 0, sizeof s.redundancy);
    s.file_call_count = 0;
}

extern "C" const sim_redundancy_call *sim_redundancy_last(void) {
    return &state().redundancy;
}

extern "C" void sim_set_stat_fault(const char *text, uint32_t code) {
    auto &s = state();
    // Text that does not fit clears the fault instead of being cut, as a shortened text would
    // match more names.
    if (text == nullptr || code == 0 ||
        strlen(text) >= sizeof s.stat_fault_text) {
        s.stat_fault_code = 0;
        s.stat_fault_text[0] = '\0';
        return;
    }
    s.stat_fault_code = code;
    (void)snprintf(s.stat_fault_text, sizeof s.stat_fault_text, "%s", text);
}
