// The core archive table: SNMP GETNEXT is the library's GETNEXT (the key
// decoded from the OID, the next row's OID encoded from the record), SNMP
// GET is the library's GET answered only when the record is the very row
// asked for.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "encoding.h"
#include "mib_table.h"
#include "sysmgrcmi.h"

namespace agentx {

class CoreSource : public RowSource {
public:
    // Answers are kept at most this long, and only while the core
    // directory is unchanged.
    static constexpr int kKeepSeconds = 5;

    explicit CoreSource(uint32_t handle) : handle_(handle) {}

    void refresh() override;
    bool exact(const oid *index, size_t len, Row *row) override;
    bool after(const oid *index, size_t len, Row *row) override;

    // coreStatus and coreStatusCode as the MIB defines them.
    enum Status { kOk = 1, kNoCoreDirectory = 2, kCallFailed = 3 };
    Status status() const;
    uint32_t status_code() const { return last_failure_; }

private:
public:
    struct Key {
        uint32_t entity;
        std::string name;
        uint32_t instance;
        bool operator<(const Key &o) const {
            return std::tie(entity, name, instance) <
                   std::tie(o.entity, o.name, o.instance);
        }
    };

private:
    struct Answer {
        Key key;  // the record's own key, the next GETNEXT's
        Row row;
    };
    struct DirStamp {
        bool present = false;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {};
        bool operator==(const DirStamp &o) const;
    };

    // The library's GETNEXT after key, remembered until refresh drops it.
    const std::optional<Answer> &next_of(const Key &key);
    std::optional<Answer> ask_next(const Key &key);
    Row row_of(const sysmgrcmi_core_entry &e);
    void note(uint32_t rc);

    uint32_t handle_;
    std::map<Key, std::optional<Answer>> memo_;
    DirStamp stamp_;
    struct timespec taken_ {};
    uint32_t last_failure_ = 0;
};

}  // namespace agentx
