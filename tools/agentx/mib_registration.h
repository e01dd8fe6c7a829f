// SWMGMT-MIB's objects registered with Net-SNMP's agent: what the subagent
// (daemon/main.cpp) and the module loaded into snmpd (module/) serve
// alike.  The registered MIB owns the tables' sources and the notifier.
#pragma once

#include <cstdint>
#include <memory>

#include "notifications/notifier.h"
#include "tables/core_table.h"
#include "tables/fabric_table.h"
#include "tables/supervisor_objects.h"

namespace agentx {

struct MibOptions {
    uint32_t handle = 1;
    uint64_t local_wwn = 0;
    NotifyOptions notify;
    SignatureServing signatures;
};

class RegisteredMib {
public:
    // Registers every object of the MIB; null when a registration failed
    // (then nothing stays registered).  The notifier and the signatures'
    // analysis are not started yet (start()).
    static std::unique_ptr<RegisteredMib> register_all(const MibOptions &o);

    // Stops the notifier and unregisters every object.
    ~RegisteredMib();
    RegisteredMib(const RegisteredMib &) = delete;
    RegisteredMib &operator=(const RegisteredMib &) = delete;

    CoreSource *cores() { return &cores_; }
    FabricSource *fabric() { return &fabric_; }
    Notifier &notifier() { return notifier_; }
    SignatureSource &signatures() { return signatures_; }

private:
    explicit RegisteredMib(const MibOptions &o);
    bool register_objects();

    uint32_t handle_;
    SignatureSource signatures_;
    CoreSource cores_;
    FabricSource fabric_;
    DirectorySource directories_;
    std::unique_ptr<RowSource> processes_;       // coreProcessTable's source
    std::unique_ptr<RowSource> signature_rows_;  // coreSignatureTable's
    Notifier notifier_;
};

}  // namespace agentx
