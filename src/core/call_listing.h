// The one source of a core call's listing view (listing_view.h): the kept
// listing, or one read now, while the directory allows it (kept_listing.h);
// else a fresh scandir listing with filename_select under the patterns the
// call has just set, in the call's order, as the listing always was.  The
// URI's alphabetical choice among names that tie in alphabetical order
// falls to the reading's order, which a listing changed in place no longer
// knows: such a call lists afresh too.
#pragma once

#include <cstdint>

#include "core/archive_names.h"
#include "core/kept_listing.h"
#include "core/listing_view.h"
#include "toolbox/ownership.h"

namespace sysmgrcmi::core {

enum class CallOrder {
    kCatalogue,     // GET: filename_compare_func
    kWalk,          // GETNEXT: filename_compare_func, and the walk keys
    kAlphabetical,  // the URI resolution: alphasort
};

// Whatever a call's view points into, released when the call's scope ends.
class CallListing {
public:
    CallListing() = default;
    ~CallListing();
    CallListing(const CallListing &) = delete;
    CallListing &operator=(const CallListing &) = delete;

    // Fills view for dir; 0, or the errno code when a fresh listing fails
    // (ENOMEM when its walk keys cannot be held).  A walk from key_module
    // needs no keys of a lower module (core_walk.h): a fresh listing leaves
    // them out.
    uint32_t prepare(const char *dir, CallOrder order, ListingView &view,
                     uint32_t key_module = 0);

private:
    DirectoryNames own_;  // read for this call alone
    Listing listing_;
    MallocPtr<WalkKey> walk_;
};

}  // namespace sysmgrcmi::core
