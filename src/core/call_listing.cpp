/*
 * Picks the directory reading a core call works on and lays the caller's view over it. A reusable
 * reading is tried first; a scandir listing takes its place when there is none, or when its ranks
 * would settle an alphabetical tie. The view only borrows its names and walk keys, so the
 * CallListing must outlive every use of it.
 */
#include "core/call_listing.h"

#include <cerrno>
#include <cstdlib>

#include "core/core_walk.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::core {
namespace {

// Whether the URI's choice over view would fall to ranks that no longer
// tell the reading's order.
bool rank_would_decide(const ListingView &view) {
    if (view.ranks_decide_ties()) return false;
    bool tied = false;
    const char *first = nullptr;
    (void)view.select_alphabetical(first, &tied);
    return tied;
}

}  // namespace

CallListing::~CallListing() {
    own_.release();
}

uint32_t CallListing::prepare(const char *dir, CallOrder order,
                              ListingView &view, uint32_t key_module) {
    if (const DirectoryNames *names = reusable_names(dir, own_)) {
        view = names->view();
        if (order != CallOrder::kAlphabetical || !rank_would_decide(view))
            return 0;
    }
    if (!listing_.scan(dir, order == CallOrder::kAlphabetical
                                ? alphasort
                                : filename_compare_func))
        return SYSMGRCMI_ERRNO_CODE(errno);
    const auto count = static_cast<size_t>(listing_.count());
    view = ListingView(listing_.entries(), count);
    // An empty listing leaves here: calloc of zero elements may return null, which the check below
    // would report as ENOMEM.
    if (order != CallOrder::kWalk || count == 0) return 0;
    walk_.reset(static_cast<WalkKey *>(calloc(count, sizeof(WalkKey))));
    if (walk_ == nullptr) return SYSMGRCMI_ERRNO_CODE(ENOMEM);
    size_t listed = 0;
    const size_t keyable = key_walk(view, key_module, walk_.get(), listed);
    view.set_walk(walk_.get(), keyable, listed);
    return 0;
}

}  // namespace sysmgrcmi::core
