// The core archive table: SNMP GETNEXT is the library's GETNEXT (the key
// decoded from the OID, the next row's OID encoded from the record); SNMP
// GET answers a row only when it is the very row a GETNEXT walk shows at
// that index.  Nothing is kept between requests: the library itself reuses
// its listing of the core directory while the directory has not changed.
//
// The table's OID order (entity index, name length, name bytes, instance)
// is the library's walk order (module, name length, name bytes, catalogue
// order) as long as entity indexes rise with module numbers, as the
// platform's slot map gives them (entity index = base + slot).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <tuple>

#include "encoding.h"
#include "mib_table.h"
#include "sysmgrcmi.h"

namespace agentx {

class CoreSource : public RowSource {
public:
    explicit CoreSource(uint32_t handle) : handle_(handle) {}

    void refresh() override;
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;

    // coreStatus and coreStatusCode as the MIB defines them.
    enum Status { kOk = 1, kNoCoreDirectory = 2, kCallFailed = 3 };
    Status status() const;
    uint32_t status_code() const { return last_failure_; }

    struct Key {
        uint32_t entity;
        std::string name;
        uint32_t instance;
        bool operator<(const Key &o) const {
            return std::tie(entity, name, instance) <
                   std::tie(o.entity, o.name, o.instance);
        }
        bool operator==(const Key &o) const {
            return std::tie(entity, name, instance) ==
                   std::tie(o.entity, o.name, o.instance);
        }
    };

private:
    struct Answer {
        Key key;  // the record's own key, the next GETNEXT's
        Oid index;
        sysmgrcmi_core_entry entry;
    };
    // The directory as last seen, for coreStatus: a failure is told until
    // the directory changes.
    struct DirStamp {
        bool present = false;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {};
        bool operator==(const DirStamp &o) const;
    };

    // The library's GETNEXT after key, passing over rows whose process
    // name cannot be an index.
    std::optional<Answer> ask_next(const Key &key);
    Row row_of(const sysmgrcmi_core_entry &e);
    void note(uint32_t rc);

    uint32_t handle_;
    DirStamp stamp_;
    uint32_t last_failure_ = 0;
};

}  // namespace agentx
