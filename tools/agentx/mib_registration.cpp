/*
 * Builds the sources behind the MIB as members of one object and registers every scalar and table
 * on them. register_all() hands the object out only when all registrations succeeded; destroying
 * it stops the background users of the sources and takes the registrations back, so the MIB can be
 * removed while the process goes on.
 */
#include "mib_registration.h"

#include "plumbing/columns.h"
#include "plumbing/oids.h"

namespace agentx {
namespace {

// A table's status scalar (its code, or its state), refreshed first.
template <typename Source>
struct StatusScalar : ScalarSource {
    Source *s;
    bool code;
    StatusScalar(Source *src, bool c) : s(src), code(c) {}
    bool value(Value *v) override {
        // Brings the rows up to date before the status is read, so a manager asking for the status
        // alone does not get that of an old walk.
        s->refresh();
        *v = code ? Value::unsigned32(s->status_code())
                  : Value::integer32(s->status());
        return true;
    }
};
using CoreScalar = StatusScalar<CoreSource>;
using FabricScalar = StatusScalar<FabricSource>;

}  // namespace

// Later members take the addresses of earlier ones: cores_ that of signatures_, notifier_ those of
// cores_ and fabric_. They must stay declared in this order.
RegisteredMib::RegisteredMib(const MibOptions &o)
    : handle_(o.handle),
      signatures_(o.signatures),
      cores_(o.handle, &signatures_),
      fabric_(o.local_wwn),
      directories_(o.handle),
      notifier_(o.handle, &cores_, &fabric_, o.notify) {}

// The notifier and the signatures stop first, as they work with the sources; the registrations go
// next, while the members they point to still exist.
RegisteredMib::~RegisteredMib() {
    notifier_.stop();
    signatures_.stop();
    unregister_all();
}

std::unique_ptr<RegisteredMib> RegisteredMib::register_all(
    const MibOptions &o) {
    std::unique_ptr<RegisteredMib> mib(new RegisteredMib(o));
    // On failure the destructor runs as mib goes out of scope and unregisters the objects that had
    // been registered.
    if (!mib->register_objects()) return nullptr;
    return mib;
}

bool RegisteredMib::register_objects() {
    // Each scalar's source belongs to its registration.
    using Sup = SupervisorScalar;
    return register_scalar("supState", kSupState,
                           new Sup(handle_, Sup::kState)) &&
           register_scalar("supRedundancyMode", kSupRedundancyMode,
                           new Sup(handle_, Sup::kRedundancyMode)) &&
           register_scalar("supPeerState", kSupPeerState,
                           new Sup(handle_, Sup::kPeerState)) &&
           register_columns<DirColumn>("dirTable", kDirTable, &directories_) &&
           register_scalar("coreStatus", kCoreStatus,
                           new CoreScalar(&cores_, false)) &&
           register_scalar("coreStatusCode", kCoreStatusCode,
                           new CoreScalar(&cores_, true)) &&
           register_scalar("corePassedOver", kCorePassedOver,
                           cores_.passed_over_scalar()) &&
           register_columns<CoreColumn>("coreTable", kCoreTable, &cores_) &&
           register_core_space(&cores_, processes_) &&
           register_core_signatures(&cores_, signature_rows_) &&
           register_scalar("fabricStatus", kFabricStatus,
                           new FabricScalar(&fabric_, false)) &&
           register_scalar("fabricStatusCode", kFabricStatusCode,
                           new FabricScalar(&fabric_, true)) &&
           register_columns<FabricColumn>("fabricTable", kFabricTable,
                                          &fabric_) &&
           notifier_.register_scalars();
}

}  // namespace agentx
