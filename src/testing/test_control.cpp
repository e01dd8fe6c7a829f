// The tests' controls of the core calls' state (test_control.h), through
// the library's internal headers.

#include "testing/test_control.h"

#include "core/core_state.h"
#include "core/directory_watch.h"
#include "core/kept_listing.h"

namespace sysmgrcmi::testing {

using core::core_state;

// Carries out one operation per call by switching on control.op, and only the argument that
// operation reads matters. The setters write into core_state, the process-wide state the core
// calls work from, so a setting lasts until another operation or the core changes it. Dropping a
// listing or a watch goes through the core's own functions, and the last three operations only
// read the state and answer a value from it.
int64_t test_control(const TestControl &control) {
    switch (control.op) {
        case TestOp::kListingReuse:
            core_state.reuse_off = control.value == 0;
            return 0;
        case TestOp::kSettleMargin:
            // The margin is stored as what to take off kSettleMarginNs: a value equal to it cuts
            // nothing, and a value of 0 cuts all of it.
            core_state.settle_margin_cut_ns =
                core::kSettleMarginNs - control.value;
            return 0;
        case TestOp::kDirectoryWatch:
            core::begin_watch_use();
            core_state.watch_controls.off = control.value == 0;
            if (control.value == 0) {
                // Only a listing kept on the watch's word is dropped; its mark is cleared before
                // the watch closes, so no kept listing still counts as watched afterwards.
                if (core_state.kept.watched) {
                    // The listing goes as the library lets it go.
                    core_state.kept.names.release();
                    core_state.kept.watched = false;
                }
                core::close_watch();
            }
            return 0;
        case TestOp::kWatchFaults: {
            core::WatchControls &c = core_state.watch_controls;
            c.init_fails = control.faults.init_fails;
            c.add_fails = control.faults.add_fails;
            c.remote = control.faults.remote;
            c.fdinfo_fails = control.faults.fdinfo_fails;
            return 0;
        }
        case TestOp::kOverflowWatch:
            core_state.watch_controls.overflow_next = true;
            return 0;
        case TestOp::kHideWatchEvents:
            core::begin_watch_use();
            if (core_state.watch.open) (void)core::read_watch(nullptr);
            return 0;
        case TestOp::kRereadWatchSetting:
            core_state.watch_controls.setting_read = false;
            return 0;
        case TestOp::kReleaseKeptListing:
            core::release_kept_listing();
            return 0;
        case TestOp::kWatchDescriptor:
            return core_state.watch.open ? core_state.watch.fd : -1;
        case TestOp::kDirectoryReadings:
            return static_cast<int64_t>(core_state.readings);
        case TestOp::kWatchEventReadings:
            return static_cast<int64_t>(core_state.event_readings);
    }
    return 0;
}

}  // namespace sysmgrcmi::testing
