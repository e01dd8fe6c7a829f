// The tests' one way into the library's process-wide state: an operation
// and its argument, as SQLite's sqlite3_test_control.  test_control.cpp is
// linked only into the test programs (sysmgrcmi_testing); the shipped
// library holds none of it, and its objects are the very ones the tests
// run.
#pragma once

#include <cstdint>

namespace sysmgrcmi::testing {

enum class TestOp {
    // value 0: every core call lists the directory itself as scandir would,
    // and the kept listing is neither used nor touched; 1: reuse again.
    kListingReuse,
    // value: the time by which a reading must follow the directory's last
    // change, in nanoseconds, in place of 2 s: shorter (the test then
    // waits out the clock tick itself), or longer than any test takes, so
    // that a directory just written stays unsettled however slow the
    // machine.
    kSettleMargin,
    // value 0: the watch off (the settled rule alone, as where inotify
    // cannot vouch); a watched listing and the watch go.  1: on again.
    kDirectoryWatch,
    // faults: the watch made to fail as they say (all false: no fault).
    kWatchFaults,
    // An overflow found at the next reading of the watch's events.
    kOverflowWatch,
    // The events queued now are read and dropped unseen, as if their
    // changes had made none (a change the watch did not see).
    kHideWatchEvents,
    // The next core call reads the process's setting of the watch
    // (SYSMGRCMI_CORE_WATCH) again, as the first call of a process does.
    kRereadWatchSetting,
    // Lets the kept listing and the watch go, as a call on another
    // directory does.
    kReleaseKeptListing,
    // Answers the watch's descriptor, or -1.
    kWatchDescriptor,
    // Answer the readings of the core directory so far (the library's and
    // scandir's), and the readings of the watch's events.
    kDirectoryReadings,
    kWatchEventReadings,
};

// What kWatchFaults makes fail.
struct WatchFaults {
    bool init_fails = false;    // inotify_init1
    bool add_fails = false;     // inotify_add_watch
    bool remote = false;        // every directory on a network file system
    bool fdinfo_fails = false;  // /proc/self/fdinfo cannot be read
};

struct TestControl {
    TestOp op;
    int64_t value = 0;
    WatchFaults faults = {};
};

// Carries out control; answers what its operation answers, else 0.
int64_t test_control(const TestControl &control);

}  // namespace sysmgrcmi::testing
