// The simulated switch's process-wide state, shared by the simulated
// services.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "sysmgrsim.h"

namespace sysmgrsim {

struct Override {
    bool set;
    int32_t result;
    int err;
    uint32_t response_len;
    uint8_t response[SIM_RESPONSE_MAX];
};

struct SwitchState {
    bool initialised;
    uint32_t dir_count;
    char dirs[SIM_MAX_DIRS][SIM_DIR_PATH_MAX];
    uint32_t dir_word0, availability, startup_config;
    sim_supervisor local_sup, peer_sup;
    uint32_t swover_status;
    uint32_t entity_base, slot_count;

    // Answers replacing the simulated system manager's, by exchange.
    Override directory, supstate_local, supstate_remote, switchover;

    uint32_t call_count;
    sim_call calls[SIM_CALL_LOG_MAX];
    sim_redundancy_call redundancy;

    // VDC id that sysmgrcmn_vdc_id_get answers.
    uint32_t vdc_id;
    // The status fault: fileutil_stat_get answers stat_fault_code (when not
    // 0) for the names that contain stat_fault_text.
    uint32_t stat_fault_code;
    char stat_fault_text[SIM_STAT_FAULT_TEXT_MAX];
    // File utility calls (fileutil_rm, fileutil_fs_sync) in call order.
    uint32_t file_call_count;
    sim_file_call file_calls[SIM_FILE_CALL_LOG_MAX];

    // A description read again when it changes (reread-on-change): its
    // path, and the file as it was when last read.
    bool reread;
    char description[SIM_DESCRIPTION_PATH_MAX];
    dev_t description_dev;
    ino_t description_ino;
    off_t description_size;
    struct timespec description_mtime;
};

// The state, set to its defaults on first use.
SwitchState &state();

// The settings a description read again sets (directories and
// supervisors), at their defaults.
void apply_reread_defaults(SwitchState &s);

// Reads the description again when reread-on-change asked for it and the
// file changed since it was last read; before an exchange that answers
// from those settings.
void reread_if_changed();

}  // namespace sysmgrsim
