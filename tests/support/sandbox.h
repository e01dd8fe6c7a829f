// A private view of the file system for test binaries that use the
// library's fixed paths (/mnt/pss/..., /tmp/...): the binary's own main
// enters a private mount namespace with fresh tmpfs on /tmp and /mnt before
// any test runs, so no test reads or writes the host's files.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Enters the sandbox: a private mount namespace (inside a new user
// namespace when not root), / made recursively private, fresh tmpfs on /tmp
// and /mnt, and an empty /mnt/pss.  Each folder of keep that lies under
// /tmp or /mnt (a checkout or build tree there) is bound back at its own
// path, read-only, so that programs and libraries in it stay reachable and
// nothing in the sandbox can change it; each of keep_writable likewise but
// writable (where a fuzz target writes its corpus: never a folder that the
// caller clears).  Must be called while the process has one thread.  False,
// with the reason in *why, when any step fails.
bool enter_sandbox(std::string *why, const std::vector<std::string> &keep = {},
                   const std::vector<std::string> &keep_writable = {});

// True once enter_sandbox has succeeded in this process.
bool sandboxed();

// Drops what lets this process bypass file permissions: as root the ids
// become 65534 with no supplementary groups; otherwise (inside the user
// namespace) every capability is dropped.  For a forked child only.
bool drop_privileges();

// Runs check in a forked child after drop_privileges and returns the
// child's exit status (check's result, 0 for success); 125 when the
// privileges could not be dropped, -1 when the child did not exit.
int run_unprivileged(int (*check)());

}  // namespace testing_support
