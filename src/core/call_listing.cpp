#include "core/call_listing.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>

#include "core/core_walk.h"
#include "sysmgrcmi.h"

namespace sysmgrcmi::core {

CallListing::~CallListing() {
    DirectoryNames::release(own_);
}

uint32_t CallListing::prepare(const char *dir, CallOrder order,
                              ListingView &view) {
    if (const DirectoryNames *names = reusable_names(dir, own_)) {
        view = names->view();
        return 0;
    }
    if (!listing_.scan(dir, order == CallOrder::kAlphabetical
                                ? alphasort
                                : filename_compare_func))
        return SYSMGRCMI_ERRNO_CODE(errno);
    const auto count = static_cast<size_t>(listing_.count());
    view = ListingView(listing_.entries(), count);
    if (order != CallOrder::kWalk || count == 0) return 0;
    walk_.reset(static_cast<WalkKey *>(calloc(count, sizeof(WalkKey))));
    if (walk_ == nullptr) return SYSMGRCMI_ERRNO_CODE(ENOMEM);
    view.set_walk(walk_.get(), key_walk(view, walk_.get()),
                  getnext_listed(view));
    return 0;
}

}  // namespace sysmgrcmi::core
